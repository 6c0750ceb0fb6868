/*
 * Turns the outcome of one HTTP request into the Failure the user sees: a status, a reason text,
 * and flags for a server reply, a worthwhile retry and a busy server. failureOf checks causes in a
 * fixed order: an abort, then the request's own stop reasons, then an invalid Content-Length, then
 * the libcurl result code. Only a CURLE_OK result reaches replyFailure, which reads the server's
 * status and Retry-After.
 */
#include "net/http_failure.h"

#include <cstring>
#include <ctime>

namespace fm::detail {

namespace {

// An error reply of the server: a 5xx or a 429 may pass, and either may say when.
Failure replyFailure(const HttpRequest::Result& r) {
    // Positional fields: a reply is httpReply, and transient for any 5xx or 429, so 502 is retried
    // without serverBusy while 503 sets both.
    Failure f{r.status, r.reason, true, r.status >= 500 || r.status == 429};
    f.serverBusy = r.status == 429 || r.status == 503;
    // A Retry-After that does not parse leaves serverWait 0, the same as no header.
    if (!r.retryAfter.empty())
        f.serverWait = retryAfterWait(r.retryAfter, r.date, std::time(nullptr))
                           .value_or(std::chrono::seconds(0));
    return f;
}

}  // namespace

Failure failureOf(const HttpRequest::Result& r, bool aborted) {
    // An abort is checked first, so its reason wins over any stop or result code the request also
    // carries.
    if (aborted || r.code == CURLE_ABORTED_BY_CALLBACK)
        return {404, kAbortedReason};
    switch (r.stop) {
        case HttpRequest::Stop::TimedOut:
            // A stall is worth a retry; the other stops below are not.
            return {0, r.stopText, false, true};
        case HttpRequest::Stop::RefusedRedirect:
        case HttpRequest::Stop::TooManyRedirects:
        case HttpRequest::Stop::WriteFailed:
        case HttpRequest::Stop::Range:
        case HttpRequest::Stop::ChangedRange:
            return {0, r.stopText};
        default:
            break;
    }
    // Checked before the result code, so a reply whose length cannot be trusted is never reported
    // by its status instead.
    if (r.contentLengthInvalid)
        return {0, "invalid Content-Length in the reply"};
    switch (r.code) {
        case CURLE_OK:
            return replyFailure(r);
        case CURLE_COULDNT_RESOLVE_HOST:
            return {404, "can't resolve hostname to IP address"};
        case CURLE_COULDNT_RESOLVE_PROXY:
            return {0, "can't resolve the proxy's hostname to IP address"};
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
            if (r.osErrno != 0)
                return {404, "can't connect: " + std::string(std::strerror(r.osErrno)) +
                                 " (Error #" + std::to_string(r.osErrno) + ")"};
            return {404, "can't connect: " + r.error + " (Error #" + std::to_string(r.code) + ")"};
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return {404, "can't connect: the server's certificate was not accepted: " + r.error +
                             " (Error #" + std::to_string(r.code) + ")"};
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return {0, "the connection broke: " + r.error, false, true};
        case CURLE_OUT_OF_MEMORY:
            return {0, "out of memory"};
        case CURLE_URL_MALFORMAT:
            return {0, "the address is not valid: " + r.error};
        default:
            return {0, r.error};
    }
}

}  // namespace fm::detail
