// Whether an HTTP download goes over several connections: how many a fresh file is split
// over, and whether the plan kept with a partial copy can go on with what the server says now.
#pragma once

#include "download/segment_plan.h"
#include "download/transfer_engine.h"
#include "net/http_request.h"

namespace fm::detail {

// A file smaller than this goes over one connection: more would cost more round trips than
// they save.
inline constexpr TransferSize kMinSegmentedSize = 4 * 1024 * 1024;
// No segment is made smaller than this, first or when a free connection takes half of another's.
inline constexpr TransferSize kMinSegment = 1024 * 1024;

// The connections a fresh download of this size is split over (1: not split). headUsable is
// false when the server refused the HEAD; throughFtpProxy when an ftp:// address is asked of
// an HTTP proxy.
int partsFor(const TransferRequest& request, const HttpRequest::Result& head, bool headUsable,
             bool throughFtpProxy);

// Whether a copy's kept plan goes on by ranges: the server still offers them, for a file of
// the plan's size. Otherwise one connection continues from the end of the copy's whole start.
bool planGoesOn(const SegmentPlan& plan, const HttpRequest::Result& head, bool headUsable,
                bool throughFtpProxy);

}  // namespace fm::detail
