// How a file fetched over several connections is divided: its segments, which connection
// holds which, how far each has got, and what is still to fetch. Pure bookkeeping, on the
// download's worker thread.
//
// Each segment is the byte range [begin, end). `received` is the next byte a connection will
// hand over, `stored` the next byte not yet written to the file (stored <= received). A
// connection that becomes free takes a segment nobody holds, or else the back half of the
// segment with the most bytes left (a slow connection's work goes to a fast one); the
// segment it was taken from now ends where the new one begins.
//
// The plan is kept with the partial file as the ranges still missing, by stored bytes
// ("<size>:<from>-<to>,..."), so that a later run fetches exactly what is not on disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/transfer_size.h"

namespace fm::detail {

struct Segment {
    TransferSize begin = 0;
    TransferSize end = 0;
    TransferSize received = 0;
    TransferSize stored = 0;
    int owner = -1;  // the connection that holds it; -1: none
    TransferSize left() const { return end - received; }
};

class SegmentPlan {
  public:
    // A fresh file of `size` bytes in `parts` equal segments.
    SegmentPlan(TransferSize size, int parts, TransferSize minSplit);
    // A plan kept with a partial file; nothing when the text is not one or names another size.
    static std::optional<SegmentPlan> decode(const std::string& text, TransferSize minSplit);
    // The ranges still missing from the file, by stored bytes.
    std::string encode() const;

    TransferSize size() const { return size_; }
    // Bytes received / stored over the whole file (the parts no segment covers are done).
    TransferSize received() const;
    TransferSize stored() const;
    bool complete() const;
    // Work for a free connection: the index of the segment it now holds, or nothing.
    std::optional<int> take(int connection);
    Segment& segment(int index) { return segments_[static_cast<std::size_t>(index)]; }
    const Segment& segment(int index) const { return segments_[static_cast<std::size_t>(index)]; }
    int count() const { return static_cast<int>(segments_.size()); }
    // The connection lets go of its segment (it failed or stopped); what it stored stays, the
    // rest is anyone's. Bytes received but not stored are fetched again.
    void release(int index);
    // The length of the file's start that is wholly stored.
    TransferSize storedPrefix() const;

  private:
    SegmentPlan() = default;
    TransferSize size_ = 0;
    TransferSize minSplit_ = 0;
    TransferSize done_ = 0;  // bytes outside every segment (done before this plan was read)
    std::vector<Segment> segments_;
};

}  // namespace fm::detail
