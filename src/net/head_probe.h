// One HEAD request as a download starts it (same client, same settings), following
// redirects: what the binary-content check asks of a server.
#pragma once

#include <string>
#include <vector>

#include "net/abort_signal.h"
#include "net/http_request.h"

namespace fm::detail {

struct HeadProbe {
    // The status of the last reply; 404 for a failure below HTTP (the client's convention),
    // a refused redirect or too many of them.
    int status = 0;
    std::string reason;
    // The header lines of the last reply, its status line first.
    std::vector<std::string> headerLines;
    // Set when a redirect leads to an ftp address; the request ends there.
    std::string ftpLocation;
};

// Runs on the calling thread; abort.abort() from another thread ends it at once (status 404).
// options.stallTimeout does not apply: only an abort ends a request that stalls.
HeadProbe probeHttpHead(const std::string& url, const HttpRequestOptions& options,
                        const std::string& userAgent, AbortSignal& abort);

}  // namespace fm::detail
