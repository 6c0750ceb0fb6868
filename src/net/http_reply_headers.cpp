#include "net/http_reply_headers.h"

#include <cctype>
#include <cstring>

namespace fm::detail {

bool startsWithNoCase(const std::string& s, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

namespace {

bool equalsNoCase(const std::string& s, const char* name) {
    return s.size() == std::strlen(name) && startsWithNoCase(s, name);
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<TransferSize> parseDecimalSize(const std::string& text) {
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    TransferSize v = 0;
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<StatusLine> parseStatusLine(const std::string& line) {
    if (!startsWithNoCase(line, "HTTP/"))
        return std::nullopt;
    const auto sp = line.find(' ');
    if (sp == std::string::npos || line.size() < sp + 4 || !isDigit(line[sp + 1]) ||
        !isDigit(line[sp + 2]) || !isDigit(line[sp + 3]))
        return std::nullopt;
    const std::size_t after = sp + 4;
    if (after < line.size() && line[after] != ' ')
        return std::nullopt;  // more than three digits
    StatusLine s;
    s.status = (line[sp + 1] - '0') * 100 + (line[sp + 2] - '0') * 10 + (line[sp + 3] - '0');
    if (after < line.size())
        s.reason = line.substr(after + 1);
    return s;
}

std::optional<ContentRange> parseContentRange(const std::string& value) {
    const std::string v = trim(value);
    if (!startsWithNoCase(v, "bytes "))
        return std::nullopt;
    const std::string bounds = trim(v.substr(6));
    const auto dash = bounds.find('-');
    const auto slash = bounds.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash)
        return std::nullopt;
    const auto first = parseDecimalSize(bounds.substr(0, dash));
    const auto last = parseDecimalSize(bounds.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *first > *last)
        return std::nullopt;
    ContentRange range{*first, *last, std::nullopt};
    const std::string complete = bounds.substr(slash + 1);
    if (complete != "*") {
        range.complete = parseDecimalSize(complete);
        if (!range.complete || range.last >= *range.complete)
            return std::nullopt;
    }
    return range;
}

HttpReplyHeaders::Line HttpReplyHeaders::take(const std::string& line) {
    if (line.empty())
        return Line::End;
    if (startsWithNoCase(line, "HTTP/")) {
        // A new reply (a redirect reply's successor, an interim 1xx): start afresh.
        *this = HttpReplyHeaders{};
        if (auto s = parseStatusLine(line)) {
            status = s->status;
            reason = std::move(s->reason);
        }
        return Line::Status;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos)
        return Line::Other;
    const std::string name = line.substr(0, colon);
    const std::string value = trim(line.substr(colon + 1));
    if (equalsNoCase(name, "content-length")) {
        const auto size = parseDecimalSize(value);
        // Two that disagree leave no way to tell where the body ends (RFC 9112 6.3).
        if (!size || (contentLength && *contentLength != *size) || contentLengthInvalid) {
            contentLength.reset();
            contentLengthInvalid = true;
        } else {
            contentLength = size;
        }
        return Line::ContentLength;
    }
    if (equalsNoCase(name, "content-range")) {
        contentRange = parseContentRange(value);
        return Line::ContentRange;
    }
    if (equalsNoCase(name, "location")) {
        if (status < 300 || status >= 400 || value.empty())
            return Line::Other;
        location = value;
        locationExactCase = name == "Location";
        return Line::Location;
    }
    if (equalsNoCase(name, "etag")) {
        etag = value;
        return Line::ETag;
    }
    if (equalsNoCase(name, "last-modified")) {
        lastModified = value;
        return Line::LastModified;
    }
    if (equalsNoCase(name, "date")) {
        date = value;
        return Line::Date;
    }
    if (equalsNoCase(name, "content-disposition"))
        contentDisposition = value;
    if (equalsNoCase(name, "accept-ranges")) {
        // A list of range units (RFC 9110 14.3); "none" or any other unit is no promise.
        std::string units = value;
        for (char& c : units)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t at = 0; at < units.size();) {
            const auto comma = units.find(',', at);
            const std::string unit =
                trim(units.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            acceptsByteRanges = acceptsByteRanges || unit == "bytes";
            at = comma == std::string::npos ? units.size() : comma + 1;
        }
    }
    return Line::Other;
}

bool usableValidator(const std::string& value) {
    if (value.empty() || value.size() > 512)
        return false;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

}  // namespace fm::detail
