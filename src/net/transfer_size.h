// The one type every size and offset of a transfer has.
#pragma once

#include <cstdint>

namespace fm {

// Sizes and offsets are 64-bit throughout: files over 4 GiB download and resume.
using TransferSize = std::int64_t;

}  // namespace fm
