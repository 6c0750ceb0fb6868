// HTTP reply header lines: whatever a server sends, reading them never crashes and what they
// are read as keeps its promises: sizes fit and are not negative, ranges are ordered, a
// Location counts only in a redirect, a status line forgets the previous reply, and the
// validators kept from them read back the same and never carry a control character back to
// the server.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/http_reply_headers.h"
#include "download/partial_origin.h"

namespace {

using fm::detail::HttpReplyHeaders;

void require(bool condition) {
    if (!condition)
        std::abort();
}

void checkRange(const std::optional<fm::detail::ContentRange>& range) {
    if (!range)
        return;
    require(range->first >= 0 && range->first <= range->last);
    require(!range->complete || range->last < *range->complete);
}

void checkReply(const HttpReplyHeaders& r, HttpReplyHeaders::Line kind, const std::string& line) {
    require(r.status >= 0 && r.status <= 999);
    require((kind == HttpReplyHeaders::Line::End) == line.empty());
    if (kind == HttpReplyHeaders::Line::Status) {
        const auto parsed = fm::detail::parseStatusLine(line);
        require(r.status == (parsed ? parsed->status : 0));
        require(!r.contentLength && !r.contentLengthInvalid && !r.contentRange);
        require(r.location.empty() && r.etag.empty() && r.lastModified.empty() && r.date.empty());
    }
    if (r.contentLength)
        require(*r.contentLength >= 0 && !r.contentLengthInvalid);
    checkRange(r.contentRange);
    if (!r.location.empty())
        require(r.status >= 300 && r.status < 400);
    if (kind == HttpReplyHeaders::Line::Location)
        require(!r.location.empty());

    const fm::detail::PartialOrigin origin = fm::detail::httpOrigin(r.etag, r.lastModified, r.date);
    require(fm::detail::PartialOrigin::decode(origin.encode()) == origin);
    if (!origin.ifRange.empty()) {
        require(fm::detail::usableValidator(origin.ifRange));
        require(origin.ifRange == r.etag || (r.etag.empty() && origin.ifRange == r.lastModified));
        require(origin.ifRange.rfind("W/", 0) != 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The lines of one or more replies, their ends taken off as the transfer does.
    HttpReplyHeaders reply;
    std::size_t pos = 0;
    while (pos <= input.size()) {
        auto end = input.find('\n', pos);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        const HttpReplyHeaders::Line kind = reply.take(line);
        checkReply(reply, kind, line);
    }

    // The whole input as one value.
    if (const auto n = fm::detail::parseDecimalSize(input)) {
        require(*n >= 0);
        const auto digits = input.find_first_not_of('0');
        require(std::to_string(*n) == (digits == std::string::npos ? "0" : input.substr(digits)));
    }
    checkRange(fm::detail::parseContentRange(input));
    if (const auto s = fm::detail::parseStatusLine(input))
        require(s->status >= 0 && s->status <= 999 && s->reason.size() < input.size());

    // A kept origin read from any text is written back as it was read.
    const auto read = fm::detail::PartialOrigin::decode(input);
    require(fm::detail::PartialOrigin::decode(read.encode()) == read);
    return 0;
}
