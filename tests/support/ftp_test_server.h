// A scriptable FTP server on 127.0.0.1 and an ephemeral port, for transfer tests: anonymous
// login, CWD, TYPE, PASV, REST and RETR of generated files (patternByte contents).
#pragma once

#include <memory>

#include "support/loopback_acceptor.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fm::test {

struct FtpScript {
    std::map<std::string, std::int64_t> files;  // absolute path -> size, e.g. "/pub/a.bin"
    bool restSupported = true;                  // false: REST gets "504 ..."
    bool byteCountIn150 = true;                 // "150 ... (<n> bytes)." or no count
    std::int64_t stallAfter = -1;               // >= 0: send this many bytes, then go silent
    int version = 0;                            // the contents: patternBytes(..., version)
    bool sizeSupported = true;                  // false: SIZE gets "502 ..."
    std::string modified = "20240101120000";    // MDTM's answer; empty: MDTM gets "502 ..."
    // Faults of a RETR, each on its own or together.
    enum class DataEnd { Close, Reset };
    std::int64_t cutAfter = -1;      // >= 0: the data connection ends after this many bytes
    DataEnd cutBy = DataEnd::Close;  // ... closed, or reset (RST)
    std::int64_t extraBytes = 0;     // sent after the file's last byte ('!' each)
    bool ignoreRest = false;         // REST answered 350, the file still sent from byte 0
    std::string finalReply = "226 Transfer complete.";        // empty: the control connection drops
    std::string greeting = "220 Test FTP server ready.\r\n";  // sent as it is, line ends included
};

class FtpTestServer {
  public:
    explicit FtpTestServer(FtpScript script);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "ftp://127.0.0.1:<port><directory>", directory starting and ending in '/'.
    std::string urlBase(const std::string& directory) const;
    // Every command line received, in order, over all connections.
    std::vector<std::string> commands() const;
    // Bytes sent over data connections, over all connections.
    std::int64_t dataBytesSent() const { return dataBytesSent_.load(); }

  private:
    void serve(int fd);

    FtpScript script_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::atomic<std::int64_t> dataBytesSent_{0};
    // Last, so it goes first: its threads use the members above.
    std::unique_ptr<LoopbackAcceptor> acceptor_;
};

}  // namespace fm::test
