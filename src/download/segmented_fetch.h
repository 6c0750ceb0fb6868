// A file fetched over several connections at once, each asking the server for its own byte
// range and writing it in place. Runs on the download's worker thread, all connections in one
// libcurl multi handle.
#pragma once

#include <chrono>
#include <string>

#include "download/segment_plan.h"
#include "download/transfer_common.h"
#include "net/http_failure.h"
#include "net/http_request.h"

namespace fm::detail {

struct SegmentedJob {
    std::string url;
    const RequestContext* context = nullptr;
    HttpRequestOptions requestOptions;
    HttpConnection* primary = nullptr;  // the connection HEAD used; the first segment reuses it
    LocalFile* file = nullptr;
    // What the file is being fetched from (the HEAD reply's validators), kept with the file
    // together with the plan (see kPlanInterval).
    PartialOrigin origin;
    int connections = 1;
};

enum class SegmentedEnd {
    Completed,  // every byte is in the file
    Aborted,
    Failed,    // every connection failed; `failure` says why (the plan keeps what arrived)
    Changed,   // the server now has another file: nothing of the copy can be kept
    NoRanges,  // the server stopped honouring ranges: one connection goes on from the prefix
};

struct SegmentedResult {
    SegmentedEnd end = SegmentedEnd::Failed;
    HttpRequest::Result last;  // the failed request, for the log and the message
    Failure failure;
};

// While bytes arrive, the plan is kept with the file at most this often, and always when the
// fetch ends: each kept plan costs a sync of the file's data, which must not slow a fast
// download. A crash then fetches again at most what arrived since the last kept plan.
inline constexpr std::chrono::milliseconds kPlanInterval{1000};

SegmentedResult fetchSegments(Session& session, const SegmentedJob& job, SegmentPlan& plan);

}  // namespace fm::detail
