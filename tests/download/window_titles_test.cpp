// The desktop's window titles on a private X server, with the test in the part
// of the window manager: it creates plain windows, names them and publishes
// (or withholds) the root window's lists of client windows.
#include <xcb/xcb.h>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "download/tfrm_asker.h"
#include "library/catalogue.h"
#include "platform/window_titles.h"
#include "support/child_process.h"
#include "support/fake_shell.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"
#include "support/x_display.h"

using Titles = std::vector<std::string>;

namespace fm {
namespace {

test::XDisplay* xServer = nullptr;

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// What a window manager does to the server, on a connection of its own.
class FakeWindowManager {
  public:
    explicit FakeWindowManager(const std::string& display)
        : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_))
            qFatal("cannot connect to %s", display.c_str());
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~FakeWindowManager() { xcb_disconnect(c_); }

    xcb_window_t createWindow() {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }
    void destroyWindow(xcb_window_t w) { xcb_destroy_window(c_, w); }
    // The number of a window that does not exist.
    xcb_window_t unusedId() { return xcb_generate_id(c_); }
    void setText(xcb_window_t w, const char* property, const char* type, const std::string& text) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), atom(type), 8,
                            static_cast<uint32_t>(text.size()), text.data());
    }
    // Bottom to top for the stacking list, oldest first for the other.
    void publish(const char* list, const std::vector<xcb_window_t>& windows) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom(list), XCB_ATOM_WINDOW, 32,
                            static_cast<uint32_t>(windows.size()), windows.data());
    }
    void withdraw(const char* list) { xcb_delete_property(c_, root_, atom(list)); }
    void withdrawLists() {
        withdraw("_NET_CLIENT_LIST_STACKING");
        withdraw("_NET_CLIENT_LIST");
    }
    // Once the server answers, it has carried out everything asked before, so
    // the program's connection sees it all.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  private:
    xcb_atom_t atom(const char* name) {
        const auto cookie = xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
};

class WindowTitlesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeWindowManager> wm_;
    std::unique_ptr<test::TempProfile> profile_;
    std::vector<xcb_window_t> windows_;  // created by the current test

    xcb_window_t window(const std::string& netWmName, const std::string& wmName = {},
                        const char* wmNameType = "STRING") {
        const xcb_window_t w = wm_->createWindow();
        if (!netWmName.empty())
            wm_->setText(w, "_NET_WM_NAME", "UTF8_STRING", netWmName);
        if (!wmName.empty())
            wm_->setText(w, "WM_NAME", wmNameType, wmName);
        windows_.push_back(w);
        return w;
    }

  private slots:
    void initTestCase() {
        if (!xServer)
            QSKIP("Xvfb is not installed");
        QVERIFY2(!xServer->display().empty(), xServer->serverLog().c_str());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        wm_ = std::make_unique<FakeWindowManager>(xServer->display());
    }
    void init() { profile_ = std::make_unique<test::TempProfile>(); }
    void cleanup() {
        wm_->withdrawLists();
        for (xcb_window_t w : windows_)
            wm_->destroyWindow(w);
        windows_.clear();
        wm_->sync();
        profile_.reset();
    }

    // The stacking list is read top first, the newer list is preferred over
    // the plain one, and each title is its UTF-8 name, else its legacy name.
    void titlesComeTopFirst() {
        // 20 characters, then 235 more alternating two- and four-byte ones.
        const std::string prefix = "Internet Explorer \xe2\x80\x93 ";
        const std::string longTitle = prefix + repeat("\xd0\xb6\xf0\x9f\x98\x80", 200);
        const std::string kept = prefix + repeat("\xd0\xb6\xf0\x9f\x98\x80", 117) + "\xd0\xb6";
        const xcb_window_t bottom = window("Terminal \xe2\x9c\x93", "Terminal (legacy)");
        const xcb_window_t middle = window({}, "Caf\xe9 Browser");  // Latin-1
        const xcb_window_t top = window(longTitle);
        const xcb_window_t nameless = window({});
        wm_->publish("_NET_CLIENT_LIST_STACKING", {nameless, bottom, middle, top});
        wm_->publish("_NET_CLIENT_LIST", {top, middle, bottom, nameless});
        wm_->sync();
        QCOMPARE(desktopWindowTitles(),
                 (Titles{kept, "Caf\xc3\xa9 Browser", "Terminal \xe2\x9c\x93", ""}));

        // Without the stacking order the newest window comes first; a window
        // destroyed since the list was written is left out.
        wm_->withdraw("_NET_CLIENT_LIST_STACKING");
        wm_->destroyWindow(middle);
        wm_->sync();
        QCOMPARE(desktopWindowTitles(), (Titles{"", "Terminal \xe2\x9c\x93", kept}));
    }

    // A list longer than anything sane is read from its top end only.
    void anOverlongListKeepsItsTop() {
        std::vector<xcb_window_t> stack;
        for (int i = 0; i < 5000; ++i)
            stack.push_back(wm_->unusedId());
        stack.push_back(window("Lower"));
        stack.push_back(window("Upper"));
        wm_->publish("_NET_CLIENT_LIST_STACKING", stack);
        wm_->sync();
        QCOMPARE(desktopWindowTitles(), (Titles{"Upper", "Lower"}));
    }

    // No list from a window manager: the program's own visible windows.
    void withoutAListTheProgramsOwnWindows_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("windowsListed");
        QTest::addColumn<bool>("windowsGone");
        QTest::newRow("no list") << QString() << 0 << false;
        QTest::newRow("empty stacking list") << "_NET_CLIENT_LIST_STACKING" << 0 << false;
        QTest::newRow("empty client list") << "_NET_CLIENT_LIST" << 0 << false;
        QTest::newRow("only closed windows") << "_NET_CLIENT_LIST_STACKING" << 2 << true;
    }
    void withoutAListTheProgramsOwnWindows() {
        QFETCH(QString, list);
        QFETCH(int, windowsListed);
        QFETCH(bool, windowsGone);
        std::vector<xcb_window_t> listed;
        for (int i = 0; i < windowsListed; ++i)
            listed.push_back(window("Other program"));
        if (!list.isEmpty())
            wm_->publish(list.toLatin1().constData(), listed);
        if (windowsGone)
            for (xcb_window_t w : listed)
                wm_->destroyWindow(w);
        wm_->sync();

        QWindow shown, hidden;
        shown.setTitle(QStringLiteral("Fetchmoor \u2013 shown"));
        hidden.setTitle(QStringLiteral("Fetchmoor hidden"));
        shown.show();
        hidden.create();
        QCOMPARE(desktopWindowTitles(), Titles{"Fetchmoor \xe2\x80\x93 shown"});
    }

    // The download dialog finds the browser's window among the desktop's
    // windows when no test stands in for them.
    void downloadDialogTakesTheTopmostMatchingTitle() {
        Catalogue cat;
        const int n = cat.appendSection("Programs", profile_->dir() + "Library/Programs/");
        cat.appendFolder(n, "Programs", "Utilities", 1);
        const xcb_window_t older = window("Old page - Windows Internet Explorer");
        const xcb_window_t editor = window("notes.txt - Editor");
        const xcb_window_t newer = window({}, "New page - Microsoft INTERNET EXPLORER");
        wm_->publish("_NET_CLIENT_LIST_STACKING", {older, newer, editor});
        wm_->sync();

        test::ScriptedPrompter prompter;
        test::FakeShell shell;
        test::FakeClock clock;
        QPointer<TfrmAsker> asker =
            openInterceptedDownload("IE\rhttp://h/a.zip\rIE", prompter, shell, clock);
        QVERIFY(asker);
        auto* desc = asker->findChild<QLineEdit*>(QStringLiteral("edtDesc"));
        QVERIFY(desc);
        QCOMPARE(desc->text(), QStringLiteral("New page - Microsoft INTERNET EXPLORER"));
        delete asker.data();
    }
};

}  // namespace
}  // namespace fm

int main(int argc, char** argv) {
    // The server outlives the application, whose connection it holds.
    std::unique_ptr<fm::test::XDisplay> server;
    const std::string logDir =
        (std::filesystem::temp_directory_path() / "fetchmoor-xvfb-XXXXXX").string();
    std::string dir = logDir;
    if (!fm::test::findProgram("Xvfb").empty() && ::mkdtemp(dir.data())) {
        server = std::make_unique<fm::test::XDisplay>(dir + "/xvfb.log");
        fm::xServer = server.get();
    }
    if (server && !server->display().empty()) {
        ::setenv("DISPLAY", server->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        // The test case reports why it cannot run.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int result;
    {
        QApplication app(argc, argv);
        fm::WindowTitlesTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}

#include "window_titles_test.moc"
