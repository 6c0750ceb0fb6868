/*
 * Picks the connection count for a fresh HTTP file and checks whether a kept segment plan still
 * fits the server's answer. Splitting needs byte ranges, a 2xx HEAD, a known length of at least 4
 * MiB and no FTP proxy.
 */
#include "download/http_segments_choice.h"

#include <algorithm>

namespace fm::detail {

int partsFor(const TransferRequest& request, const HttpRequest::Result& head, bool headUsable,
             bool throughFtpProxy) {
    if (request.connections <= 1 || !headUsable || throughFtpProxy || !head.acceptsByteRanges ||
        head.status < 200 || head.status >= 300 || !head.contentLength ||
        *head.contentLength < kMinSegmentedSize)
        return 1;
    // Capped at 16 connections and one per whole MiB: 10 MiB with 8 connections gives 8, while 5
    // MiB with 8 gives 5.
    return static_cast<int>(std::min<TransferSize>(std::min(request.connections, 16),
                                                   *head.contentLength / kMinSegment));
}

bool planGoesOn(const SegmentPlan& plan, const HttpRequest::Result& head, bool headUsable,
                bool throughFtpProxy) {
    // Unlike partsFor, no status or minimum size is checked here; only an exact size match keeps
    // the plan.
    return headUsable && !throughFtpProxy && head.acceptsByteRanges && head.contentLength &&
           *head.contentLength == plan.size();
}

}  // namespace fm::detail
