// HTTP(S) downloads on libcurl: HEAD then GET, resume by byte range, redirects.
#pragma once

#include <string>
#include <vector>

#include "download/transfer_common.h"

namespace fm::detail {

// Runs one HTTP download to its end (possibly handing over to FTP) and fills the session's
// outcome. Called on the worker thread. With ftpProxy, request.url may be an ftp:// address:
// it is asked of that HTTP proxy ("GET ftp://..."), exactly as an HTTP download.
void runHttpDownload(Session& session, const TransferRequest& request,
                     const std::string& ftpProxy = {});

// The HTTP proxy an ftp:// address is fetched through (the Options' proxy, ftp_proxy,
// all_proxy; no_proxy exempts), logged once without credentials; empty: our own FTP client
// connects directly.
std::string httpProxyForFtp(Session& session, const std::string& ftpUrl,
                            const std::string& optionsProxy);

// Calls curl_global_init once per process, before the first easy handle.
void ensureCurlInitialised();

}  // namespace fm::detail

namespace fm::detail {

// One HEAD request as a download starts it (same client, same settings), following
// redirects: what the binary-content check asks of a server.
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

// Runs on the calling thread; shared.abort() from another thread ends it at once (status 404).
// options.httpStallTimeout does not apply: only an abort ends a request that stalls.
HeadProbe probeHttpHead(const std::string& url, const TransferOptions& options,
                        Transfer::Shared& shared);

}  // namespace fm::detail
