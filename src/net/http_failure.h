// Why an HTTP request failed, in the words the user sees.
#pragma once

#include <string>

#include "net/http_request.h"

namespace fm::detail {

inline constexpr const char* kAbortedReason = "Connection aborted on request";

// Status 404 stays with the three failures below HTTP the dialog has always shown so; every
// other failure below HTTP has status 0.
struct Failure {
    int status = 0;
    std::string reason;
    bool httpReply = false;  // an error reply of the server (status 400 or more)
    bool transient = false;  // worth an automatic retry
};

Failure failureOf(const HttpRequest::Result& r, bool aborted);

}  // namespace fm::detail
