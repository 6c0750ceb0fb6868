#include "download/transfer_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "download/checksum.h"

namespace fm {

void Transfer::Shared::abort() {
    AbortSignal::abort();
    std::lock_guard lock(mutex);
    changed.notify_all();
}

namespace detail {

void Session::progress(TransferSize bytesInFile, TransferSize lastPacket) {
    pendingBytes_ = bytesInFile;
    pendingPacket_ = lastPacket;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport_ >= options.progressInterval) {
        lastReport_ = now;
        reportedBytes_ = bytesInFile;
        observer_.onProgress(bytesInFile, lastPacket);
    }
}

void Session::flushProgress() {
    if (pendingBytes_ >= 0 && pendingBytes_ != reportedBytes_) {
        lastReport_ = std::chrono::steady_clock::now();
        reportedBytes_ = pendingBytes_;
        observer_.onProgress(pendingBytes_, pendingPacket_);
    }
}

void Session::progressTick() {
    if (pendingBytes_ >= 0 && pendingBytes_ != reportedBytes_ &&
        std::chrono::steady_clock::now() - lastReport_ >= options.progressInterval)
        flushProgress();
}

bool Session::ask(TransferQuestion question) {
    {
        std::lock_guard lock(shared_.mutex);
        shared_.questionPending = true;
        shared_.answered = false;
    }
    observer_.onQuestion(question);
    std::unique_lock lock(shared_.mutex);
    shared_.changed.wait(lock, [&] { return shared_.answered || shared_.abortRequested.load(); });
    shared_.questionPending = false;
    return shared_.answered && shared_.answerYes && !shared_.abortRequested.load();
}

bool Session::pause(std::chrono::milliseconds wait) {
    std::unique_lock lock(shared_.mutex);
    shared_.changed.wait_for(lock, wait, [&] { return shared_.abortRequested.load(); });
    return !shared_.abortRequested.load();
}

namespace {

// Whether the file system of an existing path refuses user extended attributes. Elsewhere a
// file without a kept origin is of unknown origin, whatever a list remembers of the path.
bool keepsNoAttributes(const std::string& path) {
    return ::lgetxattr(path.c_str(), kPartialOriginAttribute, nullptr, 0) < 0 &&
           (errno == ENOTSUP || errno == EOPNOTSUPP);
}

}  // namespace

PartialOrigin Session::originWritten(const std::string& path) const {
    if (path == originPath_)
        return origin_;
    if (path == keptOriginPath_ && !keptOrigin_.empty() && keepsNoAttributes(path))
        return keptOrigin_;
    return {};
}

void Session::rememberOrigin(const std::string& path, const PartialOrigin& origin) {
    originPath_ = path;
    origin_ = origin;
    observer_.onOriginKept(path, origin.encode());
}

void Session::setKeptOrigin(const std::string& path, const std::string& encoded) {
    keptOriginPath_ = path;
    keptOrigin_ = PartialOrigin::decode(encoded);
}

bool Session::complete(const std::string& localPath, TransferSize fileSize,
                       const std::function<void()>& keepAsWhole) {
    if (!checksum_.empty()) {
        const auto expected = parseChecksum(checksum_);
        if (!expected) {
            const std::string reason = "\"" + checksum_ + "\" is no SHA-256, SHA-1 or MD5 checksum";
            log("Fetchmoor:  The file was not checked: " + reason);
            finish(TransferResult::Failed, 0, reason,
                   "The file was downloaded, but it could not be checked: " + reason + ".");
            return false;
        }
        const std::string name = checksumAlgorithmName(expected->algorithm);
        log("Fetchmoor:  Checking the file's " + name + " checksum");
        const auto actual = fileDigestHex(localPath, expected->algorithm, shared_.abortRequested);
        if (!actual) {
            finish(TransferResult::Aborted);
            return false;
        }
        outcome.checksumAlgorithm = name;
        outcome.checksumMatched = *actual == expected->hex;
        if (!outcome.checksumMatched) {
            log("Fetchmoor:  The " + name + " checksum does not match: expected " + expected->hex +
                ", the file has " + *actual);
            const std::string reason = "the file's " + name + " checksum does not match";
            finish(TransferResult::Failed, 0, reason,
                   "The downloaded file is not the one expected: its " + name +
                       " checksum differs from the one given.\r\rExpected: " + expected->hex +
                       "\rThe file's: " + *actual +
                       "\r\rThe file is kept, marked incomplete. It may be damaged or "
                       "replaced; download it again or ask its publisher.");
            return false;
        }
        log("Fetchmoor:  The " + name + " checksum matches");
    }
    if (keepAsWhole)
        keepAsWhole();
    observer_.onCompleted(localPath, fileSize);
    return true;
}

void Session::finish(TransferResult result, int status, std::string reason,
                     std::string messageBox) {
    outcome.result = result;
    outcome.endedEarly = result != TransferResult::Completed;
    outcome.aborted = result == TransferResult::Aborted || result == TransferResult::Declined ||
                      result == TransferResult::Failed || result == TransferResult::TimedOut;
    outcome.status = status;
    outcome.reason = std::move(reason);
    outcome.messageBox = std::move(messageBox);
}

LocalFile::~LocalFile() {
    close();
}

std::optional<std::string> LocalFile::open(const std::string& path) {
    close();
    path_ = path;
    // O_NOFOLLOW: a symbolic link planted at the target path must not redirect the write.
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    created_ = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = ::open(path.c_str(), kFlags, 0644);
    unsynced_ = false;
    syncFailure_.reset();
    if (fd < 0) {
        if (errno == ELOOP)
            return "Unable to write to " + path + ": it is a symbolic link";
        return "Unable to write to " + path + ": " + std::strerror(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "Unable to write to " + path + ": it is not a regular file";
    }
    // Regular files ignore O_NONBLOCK; it only kept a FIFO at the path from blocking open().
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return std::nullopt;
}

TransferSize LocalFile::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return static_cast<TransferSize>(st.st_size);
}

void LocalFile::truncate() {
    if (::ftruncate(fd_, 0) != 0)
        throw std::runtime_error("Unable to write to " + path_ + ": " + std::strerror(errno));
}

void LocalFile::writeAt(TransferSize offset, const char* data, std::size_t length) {
    unsynced_ = unsynced_ || length > 0;
    startWritebackEvery(length);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd_, data, length, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("Unable to write to " + path_ + ": " + std::strerror(errno));
        }
        data += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
}

PartialOrigin LocalFile::origin() const {
    char buffer[8192];
    const ssize_t n = ::fgetxattr(fd_, kPartialOriginAttribute, buffer, sizeof buffer);
    // Nothing kept (ENODATA), a file system without user attributes (ENOTSUP), or a value too
    // large to be ours (ERANGE): the copy's origin is unknown and a resume goes on unchecked,
    // as it always did where origins cannot be kept.
    if (n <= 0)
        return {};
    return PartialOrigin::decode(std::string(buffer, static_cast<std::size_t>(n)));
}

void LocalFile::startWritebackEvery(std::size_t length) {
    // The disk writes while the rest arrives: a sync that vouches for the file (a plan, the
    // end) then finds little left to do, instead of the whole file at once, and the page cache
    // does not fill with a large download's bytes. Only started, never waited for here.
    constexpr std::size_t kStep = 8 << 20;
    notHandedToDisk_ += length;
    if (notHandedToDisk_ < kStep)
        return;
    notHandedToDisk_ = 0;
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void LocalFile::makeWrittenBytesDurable() {
    if (syncFailure_)
        throw std::runtime_error(*syncFailure_);
    if (!unsynced_)
        return;
    while (::fdatasync(fd_) != 0) {
        if (errno == EINTR)
            continue;
        syncFailure_ = "Unable to write to " + path_ + ": " + std::strerror(errno);
        throw std::runtime_error(*syncFailure_);
    }
    unsynced_ = false;
}

bool LocalFile::setOrigin(const PartialOrigin& origin) {
    const std::string text = origin.encode();
    if (!text.empty())
        makeWrittenBytesDurable();
    if (!text.empty() &&
        ::fsetxattr(fd_, kPartialOriginAttribute, text.data(), text.size(), 0) == 0)
        return true;
    // An empty origin, or one the file system refused (ENOTSUP where it keeps no user
    // attributes, ENOSPC, EDQUOT): no older origin may stay behind, or a later resume would
    // compare the server with another file. The download itself goes on; without a kept
    // origin a later resume is made unchecked. A failed removal (ENODATA, ENOTSUP) means
    // nothing was kept, which is the aim.
    ::fremovexattr(fd_, kPartialOriginAttribute);
    return text.empty();
}

void LocalFile::reserve(TransferSize size) {
    if (fd_ < 0 || size <= 0)
        return;
    // Blocks for the whole file at once, for less fragmentation. The file's size stays what was
    // written, which is what a one-connection resume goes by. Where the disk has not room for
    // all of it, nothing stays reserved: the download goes on and stops, keeping what it wrote,
    // only when the disk is really full.
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno == ENOSPC) {
        struct stat st {};
        if (::fstat(fd_, &st) == 0)
            (void)::ftruncate(fd_, st.st_size);  // frees what was reserved past the end
    }
}

void LocalFile::truncateTo(TransferSize size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        throw std::runtime_error("Unable to write to " + path_ + ": " + std::strerror(errno));
}

void LocalFile::closeRemovingIfCreatedEmpty() {
    if (fd_ >= 0 && created_ && size() == 0) {
        struct stat st {
        }, atPath{};
        // Only the file this open created: never another one put at the path meanwhile.
        if (::fstat(fd_, &st) == 0 && ::lstat(path_.c_str(), &atPath) == 0 &&
            st.st_ino == atPath.st_ino && st.st_dev == atPath.st_dev)
            ::unlink(path_.c_str());
    }
    close();
}

void LocalFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::optional<std::string> fileNameProblem(const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_not_of(" \t") == std::string::npos ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return "The file name \"" + name +
               "\" cannot be used.  A file name must not be empty, only blanks, \".\" or "
               "\"..\", and must not contain \"/\".";
    return std::nullopt;
}

std::string protocolTagOf(const std::string& url) {
    const auto slash = url.find('/');
    if (slash == std::string::npos || slash == 0)
        return "";
    return url.substr(0, slash - 1);
}

std::string fileNameOfUrl(const std::string& url) {
    std::string name = url;
    const auto sep = name.find_last_of("\\:");
    if (sep != std::string::npos)
        name = name.substr(sep + 1);
    const auto slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    return name;
}

std::string failedLine(int status, const std::string& reason) {
    return "Failed : " + std::to_string(status) + " " + reason;
}

std::string failedLine(const std::string& reason) {
    return "Failed : " + reason;
}

std::string failureBox(const std::string& fileName, const std::string& reason) {
    return "The download of " + fileName + " failed: " + reason + ".";
}

std::string downloadFailedBox(int status, const std::string& reason) {
    return "Download Failed\r\rServer Response : \"" + std::to_string(status) + " " + reason + "\"";
}

}  // namespace detail
}  // namespace fm
