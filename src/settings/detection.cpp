#include "settings/detection.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

namespace fm::detection {
namespace {

DIR* openDirectory(const std::string& path, bool followLink) {
    // Below a root a link planted between listing and opening must not lead
    // the walk elsewhere, so subdirectories are opened without following.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!followLink)
        flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir)
        ::close(fd);
    return dir;
}

enum class Kind { File, Directory, Other };

// Only a program counts: a regular file (after links) that may be run. Text
// files of the same name (shell completions, desktop entries) are passed by.
bool isProgram(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

Kind kindOf(const std::string& path, unsigned char type) {
    struct stat st {};
    switch (type) {
        case DT_REG:
            return Kind::File;
        case DT_DIR:
            return Kind::Directory;
        case DT_LNK:
            // A link counts as what it points to when that is a file (the
            // launchers in bin directories are often links); a link to a
            // directory is never entered.
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                return Kind::File;
            return Kind::Other;
        case DT_UNKNOWN:
            if (::lstat(path.c_str(), &st) != 0)
                return Kind::Other;
            if (S_ISDIR(st.st_mode))
                return Kind::Directory;
            if (S_ISREG(st.st_mode))
                return Kind::File;
            if (S_ISLNK(st.st_mode))
                return kindOf(path, DT_LNK);
            return Kind::Other;
        default:
            return Kind::Other;
    }
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    const int c = ::strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

class Walker {
  public:
    Walker(const std::vector<std::string>& names, Progress* progress, const DirectoryOpener& opener)
        : names_(names),
          found_(names.size()),
          progress_(progress),
          opener_(opener),
          remaining_(names.size()) {
        for (const std::string& n : names) {
            shortest_ = std::min(shortest_, n.size());
            longest_ = std::max(longest_, n.size());
        }
    }

    void walkRoot(std::string root) {
        if (root.empty())
            return;
        if (root.back() != '/')
            root += '/';
        walk(root, true);
    }

    bool done() const { return remaining_ == 0 || cancelled(); }
    std::vector<Found> take() { return std::move(found_); }

  private:
    bool cancelled() const { return progress_ && progress_->cancel.load(); }

    DIR* open(const std::string& dir, bool isRoot) {
        return opener_ ? opener_(dir) : openDirectory(dir, isRoot);
    }

    // Whether `name` equals, ignoring case, a name not found yet.
    bool wanted(const char* name, std::size_t length) const {
        if (length < shortest_ || length > longest_)
            return false;
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (found_[i].name.empty() && names_[i].size() == length &&
                ::strcasecmp(names_[i].c_str(), name) == 0)
                return true;
        return false;
    }

    void record(const std::string& dir, const std::string& name) {
        // Every unfound name equal to it (a name may be listed twice).
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (found_[i].name.empty() && names_[i].size() == name.size() &&
                ::strcasecmp(names_[i].c_str(), name.c_str()) == 0) {
                found_[i] = Found{dir, name};
                --remaining_;
            }
        }
    }

    // `dir` ends in '/'.
    void walk(const std::string& dir, bool isRoot) {
        if (done())
            return;
        DIR* d = open(dir, isRoot);
        if (!d)
            return;  // not listable: skipped without a word, as designed
        struct stat st {};
        if (::fstat(::dirfd(d), &st) != 0 || !visited_.insert({st.st_dev, st.st_ino}).second) {
            ::closedir(d);
            return;
        }
        if (progress_)
            progress_->directories.fetch_add(1, std::memory_order_relaxed);

        std::vector<std::string> subdirectories;
        while (const dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            const unsigned char type = e->d_type;
            if (type == DT_DIR) {
                subdirectories.emplace_back(n);
                continue;
            }
            if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
                continue;
            const std::size_t length = std::char_traits<char>::length(n);
            // Most entries are neither wanted nor directories: they cost no
            // system call and no allocation.
            if (type != DT_UNKNOWN && !wanted(n, length))
                continue;
            std::string name(n, length);
            switch (kindOf(dir + name, type)) {
                case Kind::File:
                    if (wanted(n, length) && isProgram(dir + name))
                        record(dir, name);
                    break;
                case Kind::Directory:
                    subdirectories.push_back(std::move(name));
                    break;
                case Kind::Other:
                    break;
            }
        }
        ::closedir(d);

        std::sort(subdirectories.begin(), subdirectories.end(), lessIgnoringCase);
        for (const std::string& sub : subdirectories) {
            if (done())
                return;
            walk(dir + sub + '/', false);
        }
    }

    const std::vector<std::string>& names_;
    std::vector<Found> found_;
    Progress* progress_;
    const DirectoryOpener& opener_;
    std::size_t remaining_;
    std::size_t shortest_ = std::string::npos;
    std::size_t longest_ = 0;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return home;
    return {};
}

}  // namespace

std::string scannerItem(const std::string& description, const std::string& path) {
    return description + std::string(kItemGap, ' ') + path;
}

std::string pathOfItem(std::string_view item) {
    const std::string gapThenPath = std::string(kItemGap, ' ') + '/';
    std::size_t at = item.find(gapThenPath);
    if (at != std::string_view::npos)
        return std::string(item.substr(at + kItemGap));
    at = item.find("c:\\");
    if (at != std::string_view::npos)
        return std::string(item.substr(at));
    return std::string(item);
}

std::string browserCaption(Browser slot, const std::string& path) {
    static const struct {
        const char* fileName;
        const char* caption;
    } kCaptions[] = {
        {"firefox", "&Firefox"},
        {"firefox-esr", "&Firefox"},
        {"NETSCAPE.EXE", "&Netscape (2.0+)"},
        // "&Change" has the C.
        {"chromium", "C&hromium"},
        {"chromium-browser", "C&hromium"},
        {"google-chrome", "&Google Chrome"},
        {"google-chrome-stable", "&Google Chrome"},
        {"IEXPLORE.EXE", "&Internet Explorer (3.0+)"},
    };
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return slot == Browser::Netscape ? "&Firefox" : "C&hromium";
    for (const auto& c : kCaptions)
        if (::strcasecmp(c.fileName, name.c_str()) == 0)
            return c.caption;
    // A program of the user's choice: its name, with '&' kept literal.
    std::string caption;
    for (char ch : name) {
        if (ch == '&')
            caption += '&';
        caption += ch;
    }
    return caption;
}

std::vector<std::string> defaultRoots() {
    const std::string home = homeDirectory();
    std::vector<std::string> roots;
    // The user's own launcher directories come first, in their order.
    if (const char* path = std::getenv("PATH")) {
        const std::string_view all(path);
        std::size_t start = 0;
        while (start <= all.size()) {
            std::size_t end = all.find(':', start);
            if (end == std::string_view::npos)
                end = all.size();
            const std::string entry(all.substr(start, end - start));
            // Relative entries ("", ".") depend on the working directory.
            if (!entry.empty() && entry.front() == '/' &&
                std::find(roots.begin(), roots.end(), entry) == roots.end())
                roots.push_back(entry);
            start = end + 1;
        }
    }
    if (!home.empty())
        roots.push_back(home + "/.local/bin");
    roots.insert(roots.end(), {"/usr/local/bin", "/usr/bin", "/snap/bin", "/usr", "/opt", "/snap"});
    if (!home.empty())
        roots.push_back(home + "/.local");
    return roots;
}

std::vector<Found> findFirst(const std::vector<std::string>& roots,
                             const std::vector<std::string>& names, Progress* progress,
                             const DirectoryOpener& opener) {
    Walker walker(names, progress, opener);
    for (const std::string& root : roots) {
        if (walker.done())
            break;
        walker.walkRoot(root);
    }
    return walker.take();
}

Result detect(const std::vector<std::string>& roots, Progress* progress,
              const DirectoryOpener& opener) {
    std::vector<std::string> names;
    for (const BrowserName& b : kBrowserNames)
        names.emplace_back(b.fileName);
    for (const ScannerName& s : kScannerNames)
        names.emplace_back(s.fileName);
    const std::vector<Found> found = findFirst(roots, names, progress, opener);

    Result result;
    std::size_t i = 0;
    for (const BrowserName& b : kBrowserNames) {
        const Found& f = found[i++];
        std::string& slot =
            b.slot == Browser::InternetExplorer ? result.ieLocation : result.nsLocation;
        if (slot.empty() && !f.name.empty())
            slot = f.path();
    }
    for (const ScannerName& s : kScannerNames) {
        const Found& f = found[i++];
        if (!f.name.empty())
            result.scannerItems.push_back(scannerItem(s.description, f.path()));
    }
    return result;
}

}  // namespace fm::detection
