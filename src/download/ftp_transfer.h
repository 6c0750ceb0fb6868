// Anonymous passive FTP downloads: USER/PASS, CWD, TYPE I, PASV, REST + RETR, QUIT.
//
// A small client of our own on POSIX sockets rather than libcurl's: libcurl sends SIZE before
// REST and itself refuses, or skips, a resume when the local copy is as large as the remote
// file, so the REST/504 exchange and its restart question could not run in the required order;
// and its reply time-outs cannot be set below one second.
#pragma once

#include "download/transfer_common.h"

namespace fm::detail {

struct FtpJob {
    std::string urlBase;         // "ftp://host[:port]/dir/"
    std::string remoteFileName;  // the file asked of the server
    std::string localPath;       // folder directory + local file name
    bool resume = true;
};

// Runs one FTP download to its end (including the restart after a refused REST) and fills
// the session's outcome. Called on the worker thread.
void runFtpDownload(Session& session, const FtpJob& job);

// Host, port and directory of a URL base: "ftp://" removed from its first place, the host
// up to the first slash (a ":port" after it is split off, default 21), the directory the rest.
struct FtpLocation {
    std::string host;
    std::string port = "21";
    std::string directory;
};
FtpLocation ftpLocationOf(const std::string& urlBase);

}  // namespace fm::detail
