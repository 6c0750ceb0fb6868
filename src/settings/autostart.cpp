#include "settings/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fm::autostart {
namespace {

std::string configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.config";
}

// Escapes of a string value, applied after the quoting of the argument.
std::string stringValueEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string entryPath() {
    return configHome() + "/autostart/Fetchmoor.desktop";
}

std::string runningExecutable() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string execValue(const std::string& program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return stringValueEscaped(quoted);
}

std::string entryText(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Fetchmoor\n"
           "Comment=Orvane Fetchmoor\n"
           "Exec=" +
           execValue(program) +
           "\n"
           "Icon=fetchmoor\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void createEntry(const std::string& program) {
    const std::string path = entryPath();
    const std::string failure = "Unable to write to " + path;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec)
        throw std::runtime_error(failure);
    // A temporary file renamed over the entry: the session never reads a
    // half-written one, and a link planted at the temporary name is refused.
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error(failure);
    const bool ok = writeAll(fd, entryText(program)) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(failure);
    }
}

void removeEntry() {
    // A missing entry, or one that cannot be removed, has never been reported.
    ::unlink(entryPath().c_str());
}

void apply(bool startWithSession) {
    if (startWithSession)
        createEntry(runningExecutable());
    else
        removeEntry();
}

}  // namespace fm::autostart
