// The name a downloaded file really has: from a Content-Disposition header (RFC 6266, with
// RFC 5987's filename*), or from the last path segment of its address, percent-decoded.
// Only text in, names out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace fm {

// Bytes of %XX escapes replaced by the bytes they stand for; a '%' not followed by two hex
// digits stays as it is.
std::string percentDecode(const std::string& text);

// A name a server or a browser proposed, made safe to use in the folder: only its last path
// component (after the last '/' or '\'), with the blanks around it removed. Nothing when what
// is left is empty, ".", "..", only blanks, or holds a control character.
std::optional<std::string> usableProposedName(const std::string& proposed);

// The file name of a Content-Disposition value: filename* (RFC 5987: UTF-8 or ISO-8859-1,
// percent-encoded) before filename; passed through usableProposedName. Nothing when the value
// names none that can be used.
std::optional<std::string> contentDispositionFileName(const std::string& value);

// The last segment of an address's path, without query and fragment, percent-decoded (the
// bytes are taken as UTF-8) and passed through usableProposedName; empty when there is none.
// "http://h/dl/caf%C3%A9%20menu.bin?x=1#top" gives "café menu.bin".
std::string urlFileName(const std::string& url);

// The longest file name, in bytes, the file system of a directory takes (pathconf's
// _PC_NAME_MAX of the directory or of its nearest existing parent; 255 where none says).
std::size_t fileNameLimit(const std::string& directory);

// The end of a name that shortening and numbering keep: the last ".ext" when it is short, with
// a short alphabetic one before it (".tar.gz"); empty when there is none (".profile" has none).
std::string keptExtension(const std::string& name);

// A name of at most maxBytes bytes: the name itself when it fits, else cut on a UTF-8
// character boundary before its kept extension (the whole name is cut when even the extension
// leaves no room for a character).
std::string fitFileName(const std::string& name, std::size_t maxBytes);

// The name a file gets when its own is taken, "report (2).bin" for n = 2, fitted into maxBytes
// with the number and the extension kept. n < 2 gives fitFileName(name, maxBytes).
std::string numberedFileName(const std::string& name, int n, std::size_t maxBytes);

}  // namespace fm
