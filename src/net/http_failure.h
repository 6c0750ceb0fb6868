// Why an HTTP request failed, in the words the user sees.
#pragma once

#include <chrono>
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
    // The server refused for now (429 Too Many Requests, 503 Service Unavailable): the next
    // request to it should not come at once, nor two at a time.
    bool serverBusy = false;
    // How long the server asked to be left alone before the next request (Retry-After); 0:
    // it said nothing.
    std::chrono::seconds serverWait{0};
};

Failure failureOf(const HttpRequest::Result& r, bool aborted);

}  // namespace fm::detail
