// Sizes, speeds and durations as people read them: "18.4 MB", "512 KB/s",
// "3 min 20 s". Multiples of 1024, three significant figures.
#pragma once

#include <cstdint>
#include <string>

namespace fm {

// "0 bytes", "999 bytes", "1.5 KB", "18.4 MB", "200 MB", "1.02 GB"; negative: "?".
std::string humanSize(std::int64_t bytes);
// humanSize of the bytes per second with "/s": "512 KB/s"; negative: "?".
std::string humanSpeed(double bytesPerSecond);
// "45 s", "3 min 20 s", "2 h 05 min", "3 d 4 h"; negative: "?".
std::string humanDuration(std::int64_t seconds);

}  // namespace fm
