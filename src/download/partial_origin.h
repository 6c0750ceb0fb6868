// What a partial copy was fetched from: the validators of the server's file at the time its
// bytes were written. They are kept on the file itself (a user extended attribute), so that
// a later attempt, in this run or a later one, can tell whether the server still has the same
// file before it appends the rest to the copy.
#pragma once

#include <string>

#include "net/http_reply_headers.h"

namespace fm::detail {

// The extended attribute that holds PartialOrigin::encode() while the file is incomplete.
inline constexpr const char* kPartialOriginAttribute = "user.fetchmoor.validator";

struct PartialOrigin {
    // HTTP: the value sent as If-Range with a range request; empty when the reply gave no
    // validator that If-Range may carry (see ifRangeValidator).
    std::string ifRange;
    // HTTP: the reply's ETag (weak ones included) and Last-Modified, as the server wrote them.
    std::string etag;
    std::string lastModified;
    // FTP: the values of the server's SIZE and MDTM replies for the file.
    std::string ftpSize;
    std::string ftpModified;
    // Who wrote the copy and how far: "partial" while this program writes it, "complete" once
    // it is whole. A file without it is of unknown origin and is never continued.
    std::string written;
    // A copy fetched over several connections: the ranges still missing (SegmentPlan's form).
    // Its file is no prefix of the server's file and is only ever continued by segments.
    std::string segments;

    bool empty() const;
    // One "name=value" line per field that is set.
    std::string encode() const;
    // Unknown lines and values that fail the check of usableValidator are left out.
    static PartialOrigin decode(const std::string& text);
    friend bool operator==(const PartialOrigin&, const PartialOrigin&) = default;
};

inline constexpr const char* kWrittenPartial = "partial";
inline constexpr const char* kWrittenComplete = "complete";

// The value an If-Range header may carry for a reply (RFC 9110 13.1.5): its entity tag when
// that is strong; without any entity tag, its Last-Modified date when that is a strong
// validator, which a client can only tell from a Date at least 60 seconds later (RFC 9110
// 8.8.2.2); otherwise empty. A weak entity tag gives empty: the date may not stand in for it.
std::string ifRangeValidator(const std::string& etag, const std::string& lastModified,
                             const std::string& date);

// The HTTP validators a reply carried, as kept for its body.
PartialOrigin httpOrigin(const std::string& etag, const std::string& lastModified,
                         const std::string& date);

enum class Sameness { Same, Changed, Unknown };

// Whether the server's file, as a reply now describes it, is the one the copy came from.
// Entity tags are compared when both sides have one (weakly: a "W/" prefix is ignored, so
// an equal weak tag says Same), else Last-Modified dates; Unknown when neither pair exists.
Sameness compareHttp(const PartialOrigin& stored, const std::string& etag,
                     const std::string& lastModified);

// The same for FTP: Changed when SIZE or MDTM differ, Same when one of them is known to both
// and none differs, Unknown when the server or the copy knows neither.
Sameness compareFtp(const PartialOrigin& stored, const std::string& size,
                    const std::string& modified);

}  // namespace fm::detail
