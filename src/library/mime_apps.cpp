#include "library/mime_apps.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fm::mimeapps {
namespace {

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

// Calls `onKey(group, key, value)` for every "key=value" line of an INI-like
// desktop file; comments and blank lines are skipped.
template <class F>
void forEachKey(std::string_view text, F onKey) {
    std::string group;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        onKey(group, trim(std::string_view(line).substr(0, eq)),
              trim(std::string_view(line).substr(eq + 1)));
    }
}

// The escapes of string values: \s \n \t \r \\.
std::string unescape(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        switch (c) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::vector<std::string> splitList(const std::string& v) {
    std::vector<std::string> items;
    std::string item;
    for (char c : v) {
        if (c == ';') {
            if (!trim(item).empty())
                items.push_back(trim(item));
            item.clear();
        } else {
            item += c;
        }
    }
    if (!trim(item).empty())
        items.push_back(trim(item));
    return items;
}

bool isTrue(const std::string& v) {
    return v == "true" || v == "1";
}

std::string fileUrl(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::vector<std::string> splitPath(const std::string& v) {
    std::vector<std::string> out;
    std::stringstream in(v);
    std::string item;
    while (std::getline(in, item, ':'))
        if (!item.empty() && item.front() == '/')
            out.push_back(item.back() == '/' ? item.substr(0, item.size() - 1) : item);
    return out;
}

std::string home() {
    return envOr("HOME", "/tmp");
}

std::vector<std::string> configDirectories() {
    std::vector<std::string> dirs = splitPath(envOr("XDG_CONFIG_HOME", home() + "/.config"));
    for (const std::string& d : splitPath(envOr("XDG_CONFIG_DIRS", "/etc/xdg")))
        dirs.push_back(d);
    return dirs;
}

std::vector<std::string> dataDirectories() {
    std::vector<std::string> dirs = splitPath(envOr("XDG_DATA_HOME", home() + "/.local/share"));
    for (const std::string& d : splitPath(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
        dirs.push_back(d);
    return dirs;
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const std::string& id) {
    DesktopEntry e;
    e.id = id;
    std::string type;
    bool hidden = false;
    forEachKey(text, [&](const std::string& group, const std::string& key, const std::string& v) {
        if (group != "Desktop Entry")
            return;
        if (key == "Type")
            type = v;
        else if (key == "Name")
            e.name = unescape(v);
        else if (key == "Exec")
            e.exec = unescape(v);
        else if (key == "MimeType")
            e.mimeTypes = splitList(v);
        else if (key == "Hidden")
            hidden = isTrue(v);
    });
    // NoDisplay entries stay: many handlers exist only to open files.
    if (type != "Application" || hidden || e.exec.empty() || e.name.empty())
        return std::nullopt;
    return e;
}

AssociationList parseMimeAppsList(std::string_view text) {
    AssociationList list;
    forEachKey(text, [&](const std::string& group, const std::string& key, const std::string& v) {
        std::map<std::string, std::vector<std::string>>* target = nullptr;
        if (group == "Default Applications")
            target = &list.defaults;
        else if (group == "Added Associations")
            target = &list.added;
        else if (group == "Removed Associations")
            target = &list.removed;
        if (!target || key.empty())
            return;
        std::vector<std::string>& ids = (*target)[key];
        for (std::string& id : splitList(v))
            ids.push_back(std::move(id));
    });
    return list;
}

std::vector<const DesktopEntry*> applicationsFor(const std::vector<std::string>& types,
                                                 const std::vector<AssociationList>& lists,
                                                 const std::vector<DesktopEntry>& entries) {
    std::map<std::string, const DesktopEntry*> byId;
    for (const DesktopEntry& e : entries)
        byId.emplace(e.id, &e);
    std::vector<const DesktopEntry*> result;
    std::set<std::string> taken;
    const auto take = [&](const std::string& id) {
        const auto it = byId.find(id);
        if (it != byId.end() && taken.insert(id).second)
            result.push_back(it->second);
    };
    const auto idsOf = [](const std::map<std::string, std::vector<std::string>>& m,
                          const std::string& type) -> const std::vector<std::string>* {
        const auto it = m.find(type);
        return it == m.end() ? nullptr : &it->second;
    };

    // The default: the first installed one of the list of highest precedence.
    bool haveDefault = false;
    for (const std::string& type : types) {
        for (const AssociationList& list : lists) {
            if (const auto* ids = idsOf(list.defaults, type)) {
                for (const std::string& id : *ids) {
                    if (byId.count(id)) {
                        take(id);
                        haveDefault = true;
                        break;
                    }
                }
            }
            if (haveDefault)
                break;
        }
        if (haveDefault)
            break;
    }

    for (const std::string& type : types) {
        // A list's removals hide what lists after it and the entries claim.
        std::set<std::string> removed;
        for (const AssociationList& list : lists) {
            if (const auto* ids = idsOf(list.added, type))
                for (const std::string& id : *ids)
                    if (!removed.count(id))
                        take(id);
            if (const auto* ids = idsOf(list.removed, type))
                removed.insert(ids->begin(), ids->end());
        }
        for (const DesktopEntry& e : entries)
            if (!removed.count(e.id) &&
                std::find(e.mimeTypes.begin(), e.mimeTypes.end(), type) != e.mimeTypes.end())
                take(e.id);
    }
    return result;
}

std::vector<std::string> commandFor(const DesktopEntry& entry, const std::string& filePath) {
    // Split into arguments: blanks separate, double quotes group, and inside
    // quotes a backslash escapes " ` $ and itself.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    const std::string& s = entry.exec;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < s.size()) {
                word += s[++i];
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return {};  // an unclosed quote: malformed
    if (inWord)
        words.push_back(word);

    std::vector<std::string> args;
    bool fileGiven = false;
    for (const std::string& w : words) {
        if (w == "%f" || w == "%F") {
            args.push_back(filePath);
            fileGiven = true;
            continue;
        }
        if (w == "%u" || w == "%U") {
            args.push_back(fileUrl(filePath));
            fileGiven = true;
            continue;
        }
        if (w == "%i" || w == "%k")
            continue;
        std::string out;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] != '%' || i + 1 == w.size()) {
                out += w[i];
                continue;
            }
            const char code = w[++i];
            if (code == '%')
                out += '%';
            else if (code == 'c')
                out += entry.name;
            // Other codes, deprecated or not meaningful here, are dropped.
        }
        args.push_back(out);
    }
    if (args.empty() || args.front().empty())
        return {};
    if (!fileGiven)
        args.push_back(filePath);
    return args;
}

std::vector<std::string> mimeAppsListPaths() {
    std::vector<std::string> desktops;
    for (std::string d : splitList([] {
             std::string v = envOr("XDG_CURRENT_DESKTOP", "");
             std::replace(v.begin(), v.end(), ':', ';');
             return v;
         }())) {
        std::transform(d.begin(), d.end(), d.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        desktops.push_back(d);
    }
    std::vector<std::string> paths;
    const auto addDir = [&](const std::string& dir) {
        for (const std::string& d : desktops)
            paths.push_back(dir + "/" + d + "-mimeapps.list");
        paths.push_back(dir + "/mimeapps.list");
    };
    for (const std::string& dir : configDirectories())
        addDir(dir);
    for (const std::string& dir : dataDirectories())
        addDir(dir + "/applications");
    return paths;
}

std::vector<std::string> applicationDirectories() {
    std::vector<std::string> dirs;
    for (const std::string& d : dataDirectories())
        dirs.push_back(d + "/applications");
    return dirs;
}

Associations loadAssociations() {
    namespace fs = std::filesystem;
    Associations a;
    for (const std::string& path : mimeAppsListPaths()) {
        std::error_code ec;
        if (fs::is_regular_file(path, ec))
            a.lists.push_back(parseMimeAppsList(readAll(path)));
    }
    std::set<std::string> seen;
    for (const std::string& dir : applicationDirectories()) {
        std::error_code ec;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        std::vector<fs::path> files;
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".desktop" && it->is_regular_file(ec))
                files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path& p : files) {
            std::string id = p.lexically_relative(dir).string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (!seen.insert(id).second)
                continue;  // an earlier directory's entry of that id wins
            if (auto e = parseDesktopEntry(readAll(p), id))
                a.entries.push_back(std::move(*e));
        }
    }
    return a;
}

}  // namespace fm::mimeapps
