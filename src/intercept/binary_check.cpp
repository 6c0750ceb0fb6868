#include "intercept/binary_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "intercept/tray_channel_protocol.h"
#include "net/head_probe.h"

namespace fm {

std::string binaryCheckBlockPath() {
    return trayRuntimeDirectory() + kBinaryCheckBlockName;
}

std::string binaryCheckField(const unsigned char* block, int index) {
    if (!block || index < 0 || index > 2)
        return {};
    const char* start = reinterpret_cast<const char*>(block) + index * kBinaryCheckFieldSize;
    const void* zero = std::memchr(start, 0, kBinaryCheckFieldSize);
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start)
             : kBinaryCheckFieldSize;
    return std::string(start, length);
}

BinaryCheckBlock::~BinaryCheckBlock() {
    close();
}

BinaryCheckBlock::OpenResult BinaryCheckBlock::open(const std::string& path) {
    close();
    error_.clear();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) {
            error_ = path + " is a symbolic link";
            return OpenResult::Unusable;
        }
        error_ = path + ": " + std::strerror(errno);
        return OpenResult::Missing;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size != static_cast<off_t>(kBinaryCheckBlockSize)) {
        // Mapping a shorter file would fault on access; a foreign one is not ours to answer.
        error_ = path + " is not a " + std::to_string(kBinaryCheckBlockSize) +
                 "-byte block file of this user";
        ::close(fd);
        return OpenResult::Unusable;
    }
    void* view = ::mmap(nullptr, kBinaryCheckBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        error_ = path + ": " + std::strerror(errno);
        ::close(fd);
        return OpenResult::Unusable;
    }
    fd_ = fd;
    data_ = static_cast<unsigned char*>(view);
    return OpenResult::Opened;
}

void BinaryCheckBlock::create(const std::string& path) {
    close();
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        throw std::runtime_error("Unable to create " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        throw std::runtime_error("Unable to use " + path + ": it is not a file of this user");
    }
    if (::flock(fd, LOCK_EX) != 0 || ::ftruncate(fd, kBinaryCheckBlockSize) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("Unable to use " + path + ": " + why);
    }
    void* view = ::mmap(nullptr, kBinaryCheckBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("Unable to use " + path + ": " + why);
    }
    fd_ = fd;
    data_ = static_cast<unsigned char*>(view);
    std::memset(data_, 0, kBinaryCheckBlockSize);
}

void BinaryCheckBlock::setField(int index, const std::string& text) {
    if (!data_ || index < 0 || index > 2)
        return;
    unsigned char* start = data_ + index * kBinaryCheckFieldSize;
    std::memset(start, 0, kBinaryCheckFieldSize);
    std::memcpy(start, text.data(), std::min(text.size(), kBinaryCheckFieldSize));
}

bool BinaryCheckBlock::answer() const {
    return data_ && data_[kBinaryCheckAnswerOffset] == 1;
}

void BinaryCheckBlock::setAnswer(bool yes) {
    if (data_)
        data_[kBinaryCheckAnswerOffset] = yes ? 1 : 0;
}

void BinaryCheckBlock::close() {
    if (data_)
        ::munmap(data_, kBinaryCheckBlockSize);
    data_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);  // also releases the lock of create()
    fd_ = -1;
}

struct HeadCancel::State {
    AbortSignal signal;
};

HeadCancel::HeadCancel() : state_(std::make_unique<State>()) {}
HeadCancel::~HeadCancel() = default;

void HeadCancel::cancel() {
    state_->signal.abort();
}

HeadReply httpHead(const std::string& url, HeadCancel* cancel, const std::string& caFile) {
    // A download's defaults: its limits and its User-Agent.
    detail::HttpRequestOptions options;
    options.caFile = caFile;
    HeadCancel own;
    HeadCancel& c = cancel ? *cancel : own;
    detail::HeadProbe probe =
        detail::probeHttpHead(url, options, fetchmoorUserAgent(), c.state().signal);
    return HeadReply{probe.status, std::move(probe.headerLines), std::move(probe.ftpLocation)};
}

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::optional<bool> decideWithoutRequest(const std::string& url) {
    if (upper(url.substr(0, 3)) == "FTP")
        return true;
    if (url.empty())
        return false;
    return std::nullopt;
}

bool decideFromHead(const HeadReply& reply) {
    if (!reply.ftpLocation.empty())
        return true;
    if (reply.status == 404)
        return false;
    for (auto it = reply.headerLines.rbegin(); it != reply.headerLines.rend(); ++it) {
        const std::string line = upper(*it);
        if (line.rfind("CONTENT-TYPE", 0) == 0)
            return line.find("TEXT/") == std::string::npos;
    }
    return true;
}

bool IsDownloadUrl(const std::string& url, const HeadRequester& head) {
    if (auto answer = decideWithoutRequest(url))
        return *answer;
    return decideFromHead(head(url));
}

bool IsDownloadUrl(const std::string& url) {
    return IsDownloadUrl(url, [](const std::string& u) { return httpHead(u); });
}

}  // namespace fm
