// HTTP(S) downloads on libcurl: HEAD then GET, resume by byte range, redirects.
#pragma once

#include <string>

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

}  // namespace fm::detail
