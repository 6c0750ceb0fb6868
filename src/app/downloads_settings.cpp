#include "app/downloads_settings.h"

#include "core/dlmain.h"
#include "download/download_list.h"
#include "download/speed_limiter.h"

namespace fm {

void applyDownloadsSettings(DownloadList& list, SpeedLimiter& limiter) {
    list.setMaxRunning(static_cast<int>(dlmain::simultaneousDownloads()));
    list.setConnections(static_cast<int>(dlmain::connectionsPerDownload()));
    // Stored in KiB/s, shared in bytes per second.
    limiter.setGlobalLimit(dlmain::globalSpeedLimit() * 1024);
}

}  // namespace fm
