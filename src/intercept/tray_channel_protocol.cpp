#include "intercept/tray_channel_protocol.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fm {
namespace {

void putLe32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t getLe32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

}  // namespace

std::string encodeTrayFrame(std::uint32_t message, std::string_view payload) {
    if (payload.size() > kMaxTrayPayload)
        throw std::length_error("tray frame payload too long");
    std::string out;
    out.reserve(kTrayFrameHeaderSize + payload.size());
    putLe32(out, message);
    putLe32(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

bool isWellFormedTrayRequest(const TrayFrame& frame) {
    switch (static_cast<TrayMessage>(frame.message)) {
        case TrayMessage::CaptionQuery:
        case TrayMessage::BinaryCheck:
            return frame.payload.empty();
        case TrayMessage::InterceptRequest:
            return true;
        case TrayMessage::ShowRequest:
            return decodeArgumentList(frame.payload).has_value();
    }
    return false;
}

std::string encodeArgumentList(const std::vector<std::string>& arguments) {
    std::string out;
    for (const std::string& a : arguments) {
        // A zero byte would split the argument in two on the other side.
        out.append(a.data(), std::min(a.find('\0'), a.size()));
        out.push_back('\0');
    }
    return out;
}

std::optional<std::vector<std::string>> decodeArgumentList(std::string_view payload) {
    std::vector<std::string> out;
    if (payload.empty())
        return out;
    if (payload.back() != '\0' || payload.size() > kMaxShowRequestPayload ||
        static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '\0')) >
            kMaxShowRequestArguments)
        return std::nullopt;
    while (!payload.empty()) {
        const std::size_t end = payload.find('\0');
        out.emplace_back(payload.substr(0, end));
        payload.remove_prefix(end + 1);
    }
    return out;
}

std::optional<std::string> argumentListProblem(const std::vector<std::string>& arguments) {
    if (arguments.size() <= kMaxShowRequestArguments &&
        encodeArgumentList(arguments).size() <= kMaxShowRequestPayload)
        return std::nullopt;
    return "The command line is too long to hand over to Fetchmoor (at most " +
           std::to_string(kMaxShowRequestArguments) + " arguments of " +
           std::to_string(kMaxShowRequestPayload / 1024) + " KiB in all).";
}

void TrayFrameDecoder::feed(std::string_view bytes) {
    if (malformed_)
        return;
    // Drop what was already handed out before the buffer grows again, so a long
    // stream of small frames never accumulates.
    if (consumed_ > 0) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    buffer_.append(bytes);
}

TrayFrameDecoder::Result TrayFrameDecoder::next(TrayFrame& out) {
    if (malformed_)
        return Result::Malformed;
    const std::size_t avail = buffer_.size() - consumed_;
    if (avail < kTrayFrameHeaderSize)
        return Result::NeedMore;
    const char* p = buffer_.data() + consumed_;
    const std::uint32_t length = getLe32(p + 4);
    if (length > max_) {
        // Refuse before buffering the body: an announced oversize frame is not
        // waited for.
        malformed_ = true;
        buffer_.clear();
        consumed_ = 0;
        return Result::Malformed;
    }
    if (avail - kTrayFrameHeaderSize < length)
        return Result::NeedMore;
    out.message = getLe32(p);
    out.payload.assign(p + kTrayFrameHeaderSize, length);
    consumed_ += kTrayFrameHeaderSize + length;
    if (consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    }
    return Result::Frame;
}

std::string trayRuntimeDirectory() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/') {
        std::string dir = xdg;
        if (dir.back() != '/')
            dir += '/';
        return dir + "fetchmoor/";
    }
    return "/tmp/fetchmoor-" + std::to_string(::getuid()) + "/";
}

std::string trayChannelSocketPath() {
    return trayRuntimeDirectory() + "tray";
}

bool ensurePrivateDirectory(const std::string& dir, std::string* error) {
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "Unable to use the directory " + path + ": " + why;
        return false;
    };
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(std::strerror(errno));
    struct stat st;
    // lstat: a symbolic link planted at this name (in /tmp, by anyone) must not
    // lead our socket somewhere else.
    if (::lstat(path.c_str(), &st) != 0)
        return fail(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return fail("not a directory");
    if (st.st_uid != ::geteuid())
        return fail("owned by another user");
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return fail(std::strerror(errno));
    return true;
}

std::optional<uid_t> socketPeerUid(int fd) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

}  // namespace fm
