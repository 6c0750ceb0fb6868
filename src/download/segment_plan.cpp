/*
 * Tracks how a file fetched over several connections is divided into byte ranges, and turns that
 * record to and from the text kept beside a partial file. A fresh plan comes from the constructor,
 * a resumed one from decode. take and release hand segments to connections, and the owning code
 * moves each segment's received and stored marks forward. received, stored, complete and
 * storedPrefix only read these marks. encode writes out what is still missing.
 */
#include "download/segment_plan.h"

#include <algorithm>

#include "net/http_reply_headers.h"

namespace fm::detail {

namespace {
// Splits fall on 64 KiB boundaries: writes stay aligned with the file system's blocks.
constexpr TransferSize kAlign = 64 * 1024;
}  // namespace

SegmentPlan::SegmentPlan(TransferSize size, int parts, TransferSize minSplit)
    : size_(size), minSplit_(minSplit) {
    // A part count below 1 is treated as 1. A size of 0 gives no segments, so complete() is true
    // at once.
    parts = std::max(1, parts);
    TransferSize at = 0;
    for (int i = 1; i <= parts; ++i) {
        // Inner boundaries round down to kAlign. For example, 200 KiB in 2 parts gives [0,64K) and
        // [64K,200K).
        TransferSize to = i == parts ? size : (size / parts * i) / kAlign * kAlign;
        // Rounding can put a boundary at or below the previous one. Clamping keeps the boundaries
        // in order, and the next check drops the empty part.
        to = std::max(to, at);
        if (to > at || (i == parts && at < size))
            segments_.push_back({at, to, at, at, -1});
        at = to;
    }
}

std::optional<SegmentPlan> SegmentPlan::decode(const std::string& text, TransferSize minSplit) {
    const auto colon = text.find(':');
    // A trailing comma would leave an empty last range to parse, so it is refused here.
    if (colon == std::string::npos || text.back() == ',')
        return std::nullopt;
    const auto size = parseDecimalSize(text.substr(0, colon));
    if (!size || *size <= 0)
        return std::nullopt;
    SegmentPlan plan;
    plan.size_ = *size;
    plan.minSplit_ = minSplit;
    TransferSize missing = 0;
    TransferSize lastEnd = 0;
    std::size_t at = colon + 1;
    while (at < text.size()) {
        auto comma = text.find(',', at);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string range = text.substr(at, comma - at);
        at = comma + 1;
        const auto dash = range.find('-');
        if (dash == std::string::npos)
            return std::nullopt;
        const auto from = parseDecimalSize(range.substr(0, dash));
        const auto to = parseDecimalSize(range.substr(dash + 1));
        // In order, not overlapping, inside the file.
        if (!from || !to || *from >= *to || *to > *size || *from < lastEnd)
            return std::nullopt;
        lastEnd = *to;
        missing += *to - *from;
        // Each range becomes an unheld segment with nothing received yet.
        plan.segments_.push_back({*from, *to, *from, *from, -1});
    }
    // Bytes in no range are already in the file. For "1000:0-100,500-1000", 600 bytes are missing
    // and done_ is 400.
    plan.done_ = *size - missing;
    return plan;
}

std::string SegmentPlan::encode() const {
    std::vector<std::pair<TransferSize, TransferSize>> missing;
    for (const Segment& s : segments_)
        if (s.stored < s.end)
            missing.emplace_back(s.stored, s.end);
    // Split-off back halves are appended to the end of the list, so the ranges are sorted to
    // restore file order.
    std::sort(missing.begin(), missing.end());
    std::string text = std::to_string(size_) + ":";
    for (std::size_t i = 0; i < missing.size(); ++i)
        text += (i ? "," : "") + std::to_string(missing[i].first) + "-" +
                std::to_string(missing[i].second);
    return text;
}

TransferSize SegmentPlan::received() const {
    TransferSize total = done_;
    for (const Segment& s : segments_)
        total += s.received - s.begin;
    return total;
}

TransferSize SegmentPlan::stored() const {
    TransferSize total = done_;
    for (const Segment& s : segments_)
        total += s.stored - s.begin;
    return total;
}

bool SegmentPlan::complete() const {
    return std::all_of(segments_.begin(), segments_.end(),
                       [](const Segment& s) { return s.stored >= s.end; });
}

std::optional<int> SegmentPlan::take(int connection) {
    // A segment nobody holds, the earliest first.
    for (std::size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i].owner < 0 && segments_[i].left() > 0) {
            segments_[i].owner = connection;
            return static_cast<int>(i);
        }
    // Else half of the held segment with the most left, when both halves are worth a request.
    std::size_t largest = segments_.size();
    for (std::size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i].owner >= 0 &&
            (largest == segments_.size() || segments_[i].left() > segments_[largest].left()))
            largest = i;
    if (largest == segments_.size() || segments_[largest].left() < 2 * minSplit_)
        return std::nullopt;
    Segment& victim = segments_[largest];
    // For example, with received 0, end 1 MiB and minSplit 100 KiB, the middle is 512 KiB, already
    // on a boundary, so the victim keeps [0,512K).
    TransferSize middle = victim.received + victim.left() / 2;
    middle = std::max(victim.received + minSplit_, middle / kAlign * kAlign);
    if (middle >= victim.end)
        return std::nullopt;
    const Segment back{middle, victim.end, middle, middle, connection};
    victim.end = middle;
    // Appended: the indices connections hold stay valid.
    segments_.push_back(back);
    return count() - 1;
}

void SegmentPlan::release(int index) {
    Segment& s = segment(index);
    s.owner = -1;
    // Bytes received but not yet written are fetched again by the next holder.
    s.received = s.stored;
}

TransferSize SegmentPlan::storedPrefix() const {
    // This is the earliest byte not yet stored. When every segment is complete, the whole file
    // counts as stored.
    TransferSize prefix = size_;
    for (const Segment& s : segments_)
        if (s.stored < s.end)
            prefix = std::min(prefix, s.stored);
    return prefix;
}

}  // namespace fm::detail
