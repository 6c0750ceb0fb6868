// The browsers' bookmarks for the download dialog's menu, read from a home directory
// made for the test: Chromium and Chrome profiles and a Firefox profile whose
// places.sqlite is written here with SQLite itself.
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "download/bookmarks.h"

namespace fm {
namespace {

void write(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A Chromium "Bookmarks" file with one bookmark on the bar, one in a folder of it,
// and the given one under "other". Written with ' for " to stay readable.
QByteArray chromiumFile(const char* otherName, const char* otherUrl) {
    QByteArray json =
        "{'version': 1, 'roots': {"
        " 'bookmark_bar': {'type': 'folder', 'name': 'Bar', 'children': ["
        "  {'type': 'url', 'name': 'Bar site', 'url': 'https://bar.example/'},"
        "  {'type': 'folder', 'name': 'Tools', 'children': ["
        "   {'type': 'url', 'name': 'Tool', 'url': 'ftp://ftp.example/pub/tool.zip'},"
        "   {'type': 'url', 'name': 'Script', 'url': 'javascript:void(0)'}]}]},"
        " 'other': {'type': 'folder', 'name': 'Other', 'children': ["
        "  {'type': 'url', 'name': '%NAME%', 'url': '%URL%'}]},"
        " 'synced': {'type': 'folder', 'name': 'Mobile', 'children': []}}}";
    json.replace('\'', '"');
    json.replace("%NAME%", otherName);
    json.replace("%URL%", otherUrl);
    return json;
}

bool exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        qWarning("sqlite: %s", error ? error : "?");
    sqlite3_free(error);
    return ok;
}

class BookmarksTest : public QObject {
    Q_OBJECT

  private slots:
    void missingOrBrokenFilesGiveNothing() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(readBrowserBookmarks(home.path().toStdString()).empty());
        QVERIFY(readChromiumBookmarks(home.filePath("none").toStdString()).empty());
        QVERIFY(readFirefoxBookmarks(home.filePath("none.sqlite").toStdString()).empty());
        write(home.filePath("Bookmarks"), "{ not json");
        QVERIFY(readChromiumBookmarks(home.filePath("Bookmarks").toStdString()).empty());
        write(home.filePath("places.sqlite"), "not a database");
        QVERIFY(readFirefoxBookmarks(home.filePath("places.sqlite").toStdString()).empty());
    }

    void everyProfileOfEveryBrowser() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString chromium = home.filePath(".config/chromium/");
        write(chromium + "Default/Bookmarks", chromiumFile("Default only", "http://default/"));
        write(chromium + "Profile 10/Bookmarks", chromiumFile("Tenth", "http://tenth/"));
        write(chromium + "Profile 2/Bookmarks", chromiumFile("Second", "http://second/"));
        // Not a user's profile.
        write(chromium + "System Profile/Bookmarks", chromiumFile("System", "http://system/"));
        write(home.filePath(".config/google-chrome/Profile 1/Bookmarks"),
              chromiumFile("Chrome", "https://chrome/"));

        // Firefox, with the database still open in the browser: its last bookmark is
        // only in the write-ahead log.
        const QString firefox = home.filePath(".mozilla/firefox/");
        write(firefox + "profiles.ini",
              "[General]\nStartWithLastProfile=1\n\n"
              "[Profile0]\nName=default\nIsRelative=1\nPath=abcd.default-release\n\n"
              "[Install4F96D1932A9F858E]\nDefault=abcd.default-release\n");
        QVERIFY(QDir().mkpath(firefox + "abcd.default-release"));
        const QByteArray places = (firefox + "abcd.default-release/places.sqlite").toUtf8();
        sqlite3* browser = nullptr;
        QCOMPARE(sqlite3_open(places.constData(), &browser), SQLITE_OK);
        const auto closeBrowser = qScopeGuard([browser] { sqlite3_close(browser); });
        QVERIFY(exec(browser,
                     "PRAGMA journal_mode=WAL;"
                     "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT, title TEXT);"
                     "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, "
                     "fk INTEGER, parent INTEGER, position INTEGER, title TEXT);"
                     "INSERT INTO moz_places VALUES (1, 'https://fox.example/b', 'B page'),"
                     " (2, 'https://fox.example/a', 'A page'), (3, 'place:sort=8', NULL),"
                     " (4, 'https://bar.example/', 'Twice'), (5, 'http://wal.example/', NULL);"
                     // A folder, then bookmarks out of their order on disk.
                     "INSERT INTO moz_bookmarks VALUES (10, 2, NULL, 1, 0, 'Menu'),"
                     " (11, 1, 1, 10, 1, 'Second in menu'), (12, 1, 2, 10, 0, 'First in menu'),"
                     " (13, 1, 3, 10, 2, 'Recent'), (14, 1, 4, 10, 3, 'Already seen');"));
        QVERIFY(exec(browser, "INSERT INTO moz_bookmarks VALUES (15, 1, 5, 10, 4, 'In the log');"));
        QVERIFY(QFile::exists(QString::fromUtf8(places) + "-wal"));

        std::vector<std::string> lines;
        for (const Bookmark& b : readBrowserBookmarks(home.path().toStdString()))
            lines.push_back(b.title + " " + b.url);
        const std::vector<std::string> expected = {
            "Bar site https://bar.example/",
            "Tool ftp://ftp.example/pub/tool.zip",
            "Default only http://default/",
            "Second http://second/",
            "Tenth http://tenth/",
            "Chrome https://chrome/",
            "First in menu https://fox.example/a",
            "Second in menu https://fox.example/b",
            "In the log http://wal.example/",
        };
        QCOMPARE(lines, expected);
        // Reading left the browser's own files alone.
        QVERIFY(QFile::exists(QString::fromUtf8(places) + "-wal"));
    }
};

}  // namespace
}  // namespace fm

QTEST_GUILESS_MAIN(fm::BookmarksTest)
#include "bookmarks_test.moc"
