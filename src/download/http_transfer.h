// HTTP(S) downloads on libcurl: HEAD then GET, resume by byte range, redirects.
#pragma once

#include "download/transfer_common.h"

namespace fm::detail {

// Runs one HTTP download to its end (possibly handing over to FTP) and fills the session's
// outcome. Called on the worker thread.
void runHttpDownload(Session& session, const TransferRequest& request);

// Calls curl_global_init once per process, before the first easy handle.
void ensureCurlInitialised();

}  // namespace fm::detail
