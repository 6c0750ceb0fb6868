// Pieces the INI facility's own files share (the document, the cache, the atomic writer);
// not for other callers.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace fm::detail {

char foldChar(char c);
// ASCII letters in lower case; every other byte as it is.
std::string fold(std::string_view s);
// Whether a (any case) equals b (already folded).
bool equalsFolded(std::string_view a, std::string_view folded);

// A path's directory ("." when it has none, "/" at the root) and its last name.
std::pair<std::string, std::string> splitPath(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& name);

// Writes the bytes to a temporary file beside the target (the target of a symbolic link at
// path, else path) and renames it over the target; with durable, data and rename reach the
// disk first. False, with the target untouched and no temporary file left, on any failure,
// and for a target that is no regular file or that the system would not let us write.
bool replaceFileAtomically(const std::string& path, const std::string& bytes, bool durable);

}  // namespace fm::detail
