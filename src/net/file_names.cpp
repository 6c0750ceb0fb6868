/*
 * Turns Content-Disposition values and addresses into file names, and fits names into a file
 * system's byte limit. parameters splits a header value into lower-cased name/value pairs,
 * extValue decodes an RFC 5987 filename*, and every proposed name ends in usableProposedName,
 * which keeps only a final path component. fitFileName and numberedFileName both shorten the part
 * before keptExtension, using utf8Prefix so that no cut falls inside a UTF-8 character.
 * fileNameLimit supplies the maxBytes they take.
 */
#include "net/file_names.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

namespace fm {

namespace {

// Gives -1 for a non-hex character, which makes percentDecode keep the '%' as it is.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& s) {
    std::size_t from = 0, to = s.size();
    while (from < to && isBlank(s[from]))
        ++from;
    while (to > from && isBlank(s[to - 1]))
        --to;
    return s.substr(from, to - from);
}

// ISO-8859-1 bytes as UTF-8.
std::string latin1ToUtf8(const std::string& s) {
    std::string out;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out.push_back(c);
        } else {
            // Bytes 0x80 to 0xFF become two bytes: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
            // 0xA9.
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

struct Parameter {
    std::string name;  // lower case
    std::string value;
};

// The parameters after the disposition type: name=token or name="quoted \"string\"".
std::vector<Parameter> parameters(const std::string& value) {
    std::vector<Parameter> out;
    // Parsing starts at the first ';', so the disposition type is skipped, and a value with no ';'
    // has no parameters.
    std::size_t i = value.find(';');
    while (i != std::string::npos && i < value.size()) {
        ++i;  // past ';'
        while (i < value.size() && isBlank(value[i]))
            ++i;
        const std::size_t eq = value.find_first_of("=;", i);
        // A piece with no '=' before the next ';' is skipped; when there is no '=' at all, i
        // becomes npos and the loop ends.
        if (eq == std::string::npos || value[eq] == ';') {
            i = eq;
            continue;
        }
        Parameter p{lower(trimmed(value.substr(i, eq - i))), {}};
        i = eq + 1;
        while (i < value.size() && isBlank(value[i]))
            ++i;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // A backslash takes the next character literally; a backslash that ends the text
                // is kept as it is.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                p.value.push_back(value[i++]);
            }
            // Anything between the closing quote and the next ';' is ignored; an unclosed quote
            // runs to the end.
            i = value.find(';', i);
        } else {
            const std::size_t end = value.find(';', i);
            p.value =
                trimmed(value.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// RFC 5987 ext-value: charset'language'percent-encoded; nothing for a charset we cannot read.
std::optional<std::string> extValue(const std::string& text) {
    // Two quotes are needed; the language between them is read past and ignored.
    const auto q1 = text.find('\'');
    const auto q2 = q1 == std::string::npos ? q1 : text.find('\'', q1 + 1);
    if (q2 == std::string::npos)
        return std::nullopt;
    const std::string charset = lower(text.substr(0, q1));
    const std::string bytes = percentDecode(text.substr(q2 + 1));
    if (charset == "utf-8")
        return bytes;
    if (charset == "iso-8859-1")
        return latin1ToUtf8(bytes);
    return std::nullopt;
}

// Longest extensions kept when a name is shortened: a longer "extension" is more likely a
// sentence with a full stop than a type.
constexpr std::size_t kLongestExtension = 16;
constexpr std::size_t kLongestInnerExtension = 4;  // "tar" of ".tar.gz"

bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first bytes of text, at most maxBytes, not ending inside a UTF-8 character.
std::string utf8Prefix(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    // text[cut] is the first byte dropped; while it is a continuation byte the cut would split a
    // character. For "café" (c a f C3 A9) and maxBytes 4, text[4] is A9, so the result is "caf".
    while (cut > 0 && isUtf8Continuation(text[cut]))
        --cut;
    return text.substr(0, cut);
}

bool isAlphabetic(const std::string& s) {
    if (s.empty())
        return false;
    for (const char c : s)
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

std::size_t fileNameLimit(const std::string& directory) {
    constexpr std::size_t kUsual = 255;
    std::string dir = directory.empty() ? std::string(".") : directory;
    for (;;) {
        // Cleared first because pathconf returns -1 without setting errno when there is no limit,
        // which leads to kUsual below.
        errno = 0;
        const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
        if (limit > 0)
            return static_cast<std::size_t>(limit);
        if (errno != ENOENT && errno != ENOTDIR)
            return kUsual;  // no limit, or one the system will not tell
        // A folder not made yet lies on its nearest existing parent's file system.
        while (!dir.empty() && dir.back() == '/')
            dir.pop_back();
        const auto slash = dir.rfind('/');
        if (slash == std::string::npos)
            return kUsual;
        // Climbs one level at a time, so "/a/b" goes to "/a" and then "/". A relative path with no
        // '/' left gives kUsual.
        dir = slash == 0 ? std::string("/") : dir.substr(0, slash);
    }
}

std::string keptExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    // name.size() - dot counts the dot too. A leading dot (".profile") or a trailing dot gives no
    // extension.
    if (dot == std::string::npos || dot == 0 || name.size() - dot > kLongestExtension ||
        dot + 1 == name.size())
        return {};
    // For "a.tar.gz", inner is 1 and "tar" is three letters, so ".tar.gz" is kept; "v1.2.zip"
    // keeps only ".zip" because "2" is not alphabetic.
    const auto inner = name.rfind('.', dot - 1);
    if (inner != std::string::npos && inner > 0 && dot - inner - 1 <= kLongestInnerExtension &&
        name.size() - inner <= kLongestExtension &&
        isAlphabetic(name.substr(inner + 1, dot - inner - 1)))
        return name.substr(inner);
    return name.substr(dot);
}

std::string fitFileName(const std::string& name, std::size_t maxBytes) {
    if (name.size() <= maxBytes)
        return name;
    const std::string extension = keptExtension(name);
    // A strict comparison leaves at least one byte for the stem.
    if (extension.size() < maxBytes) {
        const std::string stem =
            utf8Prefix(name.substr(0, name.size() - extension.size()), maxBytes - extension.size());
        // The stem is empty when its first character is longer than the room left; then the whole
        // name is cut and the extension is lost.
        if (!stem.empty())
            return stem + extension;
    }
    return utf8Prefix(name, maxBytes);
}

std::string numberedFileName(const std::string& name, int n, std::size_t maxBytes) {
    if (n < 2)
        return fitFileName(name, maxBytes);
    const std::string extension = keptExtension(name);
    const std::string number = " (" + std::to_string(n) + ")";
    const std::string stem = name.substr(0, name.size() - extension.size());
    const std::size_t room = number.size() + extension.size();
    // When the number and the extension fill the limit, the extension is dropped and stem plus
    // number is fitted as a plain name.
    if (room >= maxBytes)
        return fitFileName(stem + number, maxBytes);
    // "report.bin", n = 2, maxBytes 10: room is 4 + 4 = 8, so the stem becomes "re" and the result
    // is "re (2).bin", exactly 10 bytes.
    return utf8Prefix(stem, maxBytes - room) + number + extension;
}

std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%20" gives 2 * 16 + 0 = 32, a space.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<std::string> usableProposedName(const std::string& proposed) {
    std::string name = proposed;
    // Both separators are looked for, so a proposal in Windows path form is reduced as well.
    const auto sep = name.find_last_of("/\\");
    if (sep != std::string::npos)
        name = name.substr(sep + 1);
    name = trimmed(name);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Rejects bytes 0x00 to 0x1F and DEL; bytes from 0x80 up, as in UTF-8 names, pass.
        if (u < 0x20 || u == 0x7F)
            return std::nullopt;
    }
    return name;
}

std::optional<std::string> contentDispositionFileName(const std::string& value) {
    std::optional<std::string> plain, extended;
    for (const Parameter& p : parameters(value)) {
        // The first usable occurrence of each parameter wins; a filename* whose charset extValue
        // cannot read leaves extended empty, so a later filename* is still tried.
        if (p.name == "filename*" && !extended)
            extended = extValue(p.value);
        else if (p.name == "filename" && !plain)
            plain = p.value;
    }
    // An extended name that usableProposedName rejects falls back to the plain filename.
    if (extended)
        if (auto name = usableProposedName(*extended))
            return name;
    if (plain)
        return usableProposedName(*plain);
    return std::nullopt;
}

std::string urlFileName(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const auto scheme = path.find("://");
    if (scheme != std::string::npos) {
        const auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    const auto last = path.rfind('/');
    const std::string segment = last == std::string::npos ? path : path.substr(last + 1);
    return usableProposedName(percentDecode(segment)).value_or("");
}

}  // namespace fm
