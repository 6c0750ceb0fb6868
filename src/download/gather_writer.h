// Gathers the small pieces a connection hands over (16 KiB each over TLS) into writes of the
// receive buffer's size: one system call per half megabyte instead of thirty.
#pragma once

#include <vector>

#include "download/transfer_common.h"

namespace fm::detail {

class GatherWriter {
  public:
    GatherWriter(LocalFile& file, std::size_t capacity) : file_(file) { buffer_.reserve(capacity); }
    GatherWriter(const GatherWriter&) = delete;
    GatherWriter& operator=(const GatherWriter&) = delete;

    // Takes bytes for the file at `offset`; what was gathered before is written first when
    // these do not follow it or would not fit. Throws like LocalFile::writeAt.
    void write(TransferSize offset, const char* data, std::size_t length) {
        if (!buffer_.empty() && offset != start_ + static_cast<TransferSize>(buffer_.size()))
            flush();
        if (buffer_.size() + length > buffer_.capacity())
            flush();
        if (length >= buffer_.capacity()) {
            file_.writeAt(offset, data, length);
            return;
        }
        if (buffer_.empty())
            start_ = offset;
        buffer_.insert(buffer_.end(), data, data + length);
    }
    // Writes what was gathered. Returns true when anything was written.
    bool flush() {
        if (buffer_.empty())
            return false;
        try {
            file_.writeAt(start_, buffer_.data(), buffer_.size());
        } catch (...) {
            // Not tried again: the download ends with the write's message.
            buffer_.clear();
            throw;
        }
        buffer_.clear();
        return true;
    }
    bool full() const { return buffer_.size() >= buffer_.capacity(); }
    std::size_t gathered() const { return buffer_.size(); }

  private:
    LocalFile& file_;
    std::vector<char> buffer_;
    TransferSize start_ = 0;
};

}  // namespace fm::detail
