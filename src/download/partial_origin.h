// What a partial copy was fetched from: the validators of the server's file at the time its
// bytes were written. They are kept on the file itself (a user extended attribute), so that
// a later attempt, in this run or a later one, can tell whether the server still has the same
// file before it appends the rest to the copy.
#pragma once

#include <optional>
#include <string>

#include "net/http_reply_headers.h"
#include "net/transfer_size.h"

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
    // The length of the server's file (decimal) when the copy's first bytes were written;
    // empty when the server did not say. Without validators it is all that tells a changed
    // file from the copy's.
    std::string size;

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

// Whether a length the server names for its file now differs from the one kept with the copy
// (Unknown when either side does not know it).
Sameness compareLength(const PartialOrigin& stored, std::optional<TransferSize> length);

// What the server says of its file now, as far as continuing a copy goes.
struct ServerFile {
    bool overFtp = false;                     // continued by FTP's REST, not by HTTP ranges
    Sameness validators = Sameness::Unknown;  // compareHttp or compareFtp against the copy
    std::optional<TransferSize> length;       // its length, when the server told it
};

// How a copy of `bytesOnDisk` bytes is continued: the rules for every protocol, in one place.
enum class Continuation {
    FromStart,     // nothing on disk yet: fetched from byte 0
    AskFirst,      // complete, of unknown origin, or at least as long as the file: never
                   // continued; fetched again from byte 0 only when the user says so
    RestartAsked,  // bytes this protocol cannot continue (a segment plan, or a copy of an HTTP
                   // server's file under FTP's REST): from byte 0 after the restart question
    StartOver,     // the server's file is no longer the copy's: from byte 0 at once
    Check,         // every byte is there but the file was never checked against its checksum:
                   // checked, nothing fetched
    Segments,      // the missing ranges the plan names, over HTTP
    Append,        // from the copy's end
};
Continuation continuationOf(TransferSize bytesOnDisk, const PartialOrigin& kept,
                            const ServerFile& now, bool checksumGiven);

}  // namespace fm::detail
