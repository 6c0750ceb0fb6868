// The Options' settings of the downloads list, applied where they act: how many downloads
// run at once, the connections of each, the proxy, and the speed limit for all of them.
#pragma once

namespace fm {

class DownloadList;
class SpeedLimiter;

// Reads them from dlmain.ini and applies them: at start-up and whenever the Options dialog
// stored them. `limiter` is the one the list's transfers share.
void applyDownloadsSettings(DownloadList& list, SpeedLimiter& limiter);

}  // namespace fm
