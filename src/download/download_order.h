// A new download as the one who starts it describes it (the download dialog, the Downloads
// window's New Download, the library's Resume): the address, where the file goes, the
// browser's context and the user's choices. The downloads list takes it over, and builds the
// transfer's request from what it keeps each time it starts the download: nobody else fills
// a TransferRequest.
#pragma once

#include <cstdint>
#include <string>

#include "intercept/intake.h"

namespace fm {

struct DownloadOrder {
    // The address as given; a password in it is kept in memory only.
    std::string url;
    std::string protocolTag;  // "http", "https", "ftp" or a browser's tag: all but http(s) are FTP
    std::string targetFileName;   // FTP: the remote file name asked of the server
    std::string urlBase;          // FTP: host[:port] and directory are taken from it
    std::string folderDirectory;  // ending in '/'
    std::string fileName;
    // Typed by the user or decided by the browser: a name the server proposes does not
    // replace it.
    bool nameChosen = false;
    // The browser's context (see TransferRequest); held in memory only.
    std::string cookie;
    std::string cookieOrigin;  // empty: that of url
    std::string referer;
    std::string userAgent;
    std::string checksum;         // "sha256:<hex>" and the like; empty: none
    std::int64_t speedLimit = 0;  // bytes per second; 0: no limit of its own

    // The address part of a prepared hand-over, with its browser context.
    static DownloadOrder of(const PreparedDownload& prepared);
    // A download of a full address into folderDirectory + fileName, a name the user chose
    // (the library's Resume of a file whose record says where it came from).
    static DownloadOrder ofAddress(const std::string& address, const std::string& folderDirectory,
                                   const std::string& fileName);
};

}  // namespace fm
