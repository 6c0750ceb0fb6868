#include "app/downloads_settings.h"

#include <exception>

#include "core/dlmain.h"
#include "download/download_list.h"
#include "download/speed_limiter.h"

namespace fm {

void applyDownloadsSettings(DownloadList& list, SpeedLimiter& limiter) {
    list.setMaxRunning(static_cast<int>(dlmain::simultaneousDownloads()));
    list.setConnections(static_cast<int>(dlmain::connectionsPerDownload()));
    try {
        list.setProxy(dlmain::proxy());
    } catch (const std::exception&) {
        // An unreadable settings file: the environment's proxy applies.
        list.setProxy({});
    }
    // Stored in KiB/s, shared in bytes per second.
    limiter.setGlobalLimit(dlmain::globalSpeedLimit() * 1024);
}

}  // namespace fm
