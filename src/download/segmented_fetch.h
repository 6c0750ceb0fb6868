// A file fetched over several connections at once, each asking the server for its own byte
// range and writing it in place. Runs on the download's worker thread, all connections in one
// libcurl multi handle.
#pragma once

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
    // together with the plan after every write.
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

SegmentedResult fetchSegments(Session& session, const SegmentedJob& job, SegmentPlan& plan);

}  // namespace fm::detail
