/*
 * Gathers bookmarks from browser profiles on disk for the download dialog. readBrowserBookmarks
 * walks the Chromium and Google Chrome configuration directories through chromiumProfiles, reading
 * each profile's JSON file with readChromiumBookmarks, then the Firefox profiles named in
 * profiles.ini through readFirefoxBookmarks. The readers return everything they find. Only the
 * combining step drops addresses that are not http, https or ftp, and repeated addresses.
 */
#include "download/bookmarks.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <set>

namespace fm {

namespace {

bool fetchable(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 ||
           url.rfind("ftp://", 0) == 0;
}

// A node of type "url" is a leaf. Any other node, a folder included, adds only what its "children"
// array holds, and a node without one adds nothing.
void collectChromium(const QJsonObject& node, std::vector<Bookmark>& out) {
    const QString type = node.value(QStringLiteral("type")).toString();
    if (type == QStringLiteral("url")) {
        out.push_back({node.value(QStringLiteral("name")).toString().toStdString(),
                       node.value(QStringLiteral("url")).toString().toStdString()});
        return;
    }
    for (const QJsonValue child : node.value(QStringLiteral("children")).toArray())
        collectChromium(child.toObject(), out);
}

// The profile directories of a Chromium-style configuration directory: "Default" first,
// then "Profile 1", "Profile 2", ... in numeric order.
QStringList chromiumProfiles(const QString& configDir) {
    QStringList numbered;
    bool hasDefault = false;
    const QStringList entries = QDir(configDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        if (name == QStringLiteral("Default")) {
            hasDefault = true;
            continue;
        }
        // "Profile " is 8 characters, so mid(8) is the number. A name such as "Profile x" or
        // "Profiles" fails toUInt and is skipped.
        bool isNumber = false;
        if (name.startsWith(QStringLiteral("Profile ")))
            name.mid(8).toUInt(&isNumber);
        if (isNumber)
            numbered << name;
    }
    // The sort compares numbers, not text, so "Profile 2" comes before "Profile 10". A missing
    // directory yields an empty list.
    std::sort(numbered.begin(), numbered.end(), [](const QString& a, const QString& b) {
        return a.mid(8).toUInt() < b.mid(8).toUInt();
    });
    if (hasDefault)
        numbered.prepend(QStringLiteral("Default"));
    return numbered;
}

}  // namespace

std::vector<Bookmark> readChromiumBookmarks(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // JSON that does not parse gives an empty document, whose roots object is empty, so the result
    // is empty rather than an error.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    std::vector<Bookmark> out;
    const QJsonObject roots = doc.object().value(QStringLiteral("roots")).toObject();
    // Roots are read in this fixed order, which decides which title survives when the same address
    // is kept under more than one root.
    for (const char* root : {"bookmark_bar", "other", "synced"})
        collectChromium(roots.value(QString::fromLatin1(root)).toObject(), out);
    return out;
}

std::vector<Bookmark> readFirefoxBookmarks(const std::string& placesPath) {
    const QString source = QString::fromStdString(placesPath);
    if (!QFile::exists(source))
        return {};
    // The temporary directory and both copies are deleted when copyDir leaves scope, after the
    // database is closed below.
    QTemporaryDir copyDir;
    if (!copyDir.isValid())
        return {};
    const QString copy = copyDir.filePath(QStringLiteral("places.sqlite"));
    if (!QFile::copy(source, copy))
        return {};
    // Recent changes may still sit in the write-ahead log beside it.
    QFile::copy(source + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));

    std::vector<Bookmark> out;
    sqlite3* db = nullptr;
    // The copy is opened for writing. Only the copy is touched, never the profile's own file.
    if (sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        // The handle is closed even on failure, because sqlite can hand back an allocated handle
        // when opening fails.
        sqlite3_close(db);
        return {};
    }
    // Only rows of type 1 are taken, joined to moz_places for the address, in parent-then-position
    // order.
    const char* sql =
        "SELECT b.title, p.url FROM moz_bookmarks b JOIN moz_places p ON p.id = b.fk "
        "WHERE b.type = 1 ORDER BY b.parent, b.position";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* title = sqlite3_column_text(stmt, 0);
            const auto* url = sqlite3_column_text(stmt, 1);
            // A NULL title or address becomes an empty string. An empty address is then dropped
            // later by fetchable.
            out.push_back({title ? reinterpret_cast<const char*>(title) : "",
                           url ? reinterpret_cast<const char*>(url) : ""});
        }
    }
    // Finalizing a statement that never prepared (null) is harmless, so this runs on both paths.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

std::vector<Bookmark> readBrowserBookmarks(const std::string& homeDir) {
    // An empty homeDir means the real home directory. A given one lets a test point at a prepared
    // tree.
    const QString home = homeDir.empty() ? QDir::homePath() : QString::fromStdString(homeDir);
    std::vector<Bookmark> all;
    for (const char* browser : {"chromium", "google-chrome"}) {
        const QString config = home + QStringLiteral("/.config/") + QString::fromLatin1(browser);
        for (const QString& profile : chromiumProfiles(config)) {
            const QString path = config + QLatin1Char('/') + profile + QStringLiteral("/Bookmarks");
            for (auto& b : readChromiumBookmarks(path.toStdString()))
                all.push_back(std::move(b));
        }
    }
    // Firefox: the profiles listed in profiles.ini.
    const QString firefox = home + QStringLiteral("/.mozilla/firefox/");
    // A missing profiles.ini gives no groups, so Firefox then adds nothing.
    QSettings profiles(firefox + QStringLiteral("profiles.ini"), QSettings::IniFormat);
    for (const QString& group : profiles.childGroups()) {
        if (!group.startsWith(QStringLiteral("Profile")))
            continue;
        const QString path = profiles.value(group + QStringLiteral("/Path")).toString();
        if (path.isEmpty())
            continue;
        // IsRelative defaults to 1 when absent, so a bare Path is taken under the firefox
        // directory.
        const bool relative = profiles.value(group + QStringLiteral("/IsRelative"), 1).toInt() != 0;
        const QString dir = relative ? firefox + path : path;
        for (auto& b : readFirefoxBookmarks((dir + QStringLiteral("/places.sqlite")).toStdString()))
            all.push_back(std::move(b));
    }
    std::vector<Bookmark> out;
    std::set<std::string> seen;
    for (auto& b : all) {
        // fetchable is checked first, so an unfetchable address never enters seen. The first
        // occurrence wins: the same address in Chromium and Firefox keeps Chromium's title.
        if (fetchable(b.url) && seen.insert(b.url).second)
            out.push_back(std::move(b));
    }
    return out;
}

}  // namespace fm
