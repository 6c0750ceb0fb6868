// The library window's file actions, drops, section and folder deletion and
// moves, Properties, tool bar and view styles, offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/ini_file.h"
#include "download/tfrm_asker.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "library/tfrm_delete.h"
#include "library/tfrm_section_props.h"
#include "manager/file_pane.h"
#include "manager/file_props_dialog.h"
#include "manager/nav_pane.h"
#include "manager/tfrm_manager.h"
#include "manager_window_fixture.h"
#include "support/temp_profile.h"
#include "ui/help_window.h"

using namespace fm;
namespace fs = std::filesystem;

// The window is built by the fixture's create(). init() points the fixture's dialog factories at
// dialogs this class owns, so whenShown can reach the same Confirm Delete and Properties dialogs
// the window opens.
class LibraryActionsTest : public QObject, protected test::ManagerWindowFixture {
    Q_OBJECT

  private:
    // Both dialogs are created anew in init() and destroyed in cleanup(), after the window that
    // uses them.
    std::unique_ptr<TfrmDelete> confirmDelete_;
    std::unique_ptr<TfrmSectionProps> props_;

    // A later start: Programs/{Games,Utilities}, Fun/{Games,Games1}, Empty.
    void library() {
        // Sections get numbers 1 to 3 in this order and appear as pages 0 to 2. Fun already holds
        // Games and Games1, so moving Programs/Games there needs a new name. Empty has no folder,
        // for the cases that need a section without one.
        settings().writeString("Main", "FirstRun", "0");
        settings().writeString("Download", "Speed", "28800");
        Catalogue cat;
        cat.appendSection("Programs", lib() + "Programs/");
        cat.appendFolder(1, "Programs", "Games", 46);
        cat.appendFolder(1, "Programs", "Utilities", 1);
        cat.appendSection("Fun", lib() + "Fun/");
        cat.appendFolder(2, "Fun", "Games", 3);
        cat.appendFolder(2, "Fun", "Games1", 4);
        cat.appendSection("Empty", lib() + "Empty/");
    }
    std::string info(const std::string& section, const std::string& folder) const {
        return Catalogue().folderInfoFile(section, folder);
    }
    std::string games() const { return lib() + "Programs/Games/"; }
    std::string utilities() const { return lib() + "Programs/Utilities/"; }
    // Nav pages count from 0, while Catalogue section and folder numbers count from 1; page(0) is
    // section 1, Programs.
    NavPage* page(int i) const { return window_->nav()->page(i); }
    void clickFolder(FolderButton* b) {
        // A press followed by CatClick, then a wait until the pane lists the new folder, the same
        // path a real click takes.
        window_->SimulateFolderPress(b);
        window_->CatClick();
        waitLoaded();
    }
    void showActive() {
        // Key presses go only to an active window, so slots that use focus or key events wait for
        // activation.
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        waitLoaded();
    }
    // A real click on a section caption. A right click also opens the section
    // menu; the tests choose its entries themselves, so it is closed again.
    void clickCaption(NavPage* p, Qt::MouseButton button) {
        QTest::mouseClick(p->captionBar(), button);
        if (auto* menu = child<QMenu>("pmNav"); menu->isVisible())
            menu->hide();
        waitLoaded();
    }
    // The enabled state of the four report commands after their menus open.
    QList<bool> reportCommandsEnabled() {
        // Emitting aboutToShow runs the handlers that refresh the enabled state, without opening
        // either menu. The menu-bar copy and the tool-bar copy each have their own pair of
        // actions.
        QMetaObject::invokeMethod(child<QMenu>("mnuReport"), "aboutToShow");
        QMetaObject::invokeMethod(child<QMenu>("pmReport"), "aboutToShow");
        QList<bool> on;
        for (const char* name :
             {"mnuPrintReport", "mnuSaveReport", "tbPrintReport", "tbSaveReport"})
            on << child<QAction>(name)->isEnabled();
        return on;
    }
    // Runs `inDialog` once the dialog is up (modal, so the call that shows
    // it has not returned yet). `inDialog` must close the dialog whatever it
    // finds: checks are made after the call returns.
    static void whenShown(QWidget* dialog, std::function<void()> inDialog) {
        // The timer is parented to qApp and fires with interval 0 inside the modal loop of the
        // dialog. It does nothing until the dialog is visible, then stops and deletes itself
        // first, so inDialog runs only once.
        auto* timer = new QTimer(qApp);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, qApp, [timer, dialog, inDialog] {
            if (!dialog->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            inDialog();
        });
        timer->start();
    }

  private slots:
    void init() {
        startFresh();
        // The fake clock is fixed so that any stamped time is the same on every run.
        clock_.set(1710500000);
        // The fake shell's list of opened paths starts empty in every slot.
        shell_ = {};
        confirmDelete_ = std::make_unique<TfrmDelete>();
        props_ = std::make_unique<TfrmSectionProps>();
        dialogs_.confirmDelete = [this] { return confirmDelete_.get(); };
        dialogs_.properties = [this] { return props_.get(); };
    }
    void cleanup() {
        // The window goes first because it may still refer to the dialogs and the profile.
        window_.reset();
        confirmDelete_.reset();
        props_.reset();
        profile_.reset();
    }

    // ------------------------------------------------------------ file menu

    void fileMenuCaptionsAndDeleteQuestions() {
        library();
        for (const char* n : {"a.zip", "b.zip", "c.zip"})
            touch(games() + n);
        create();
        auto* menu = child<QMenu>("PopupMenu1");
        // Before any popup the title is "&Delete File..."; PopupMenu1Popup sets the captions for
        // the current selection.
        QCOMPARE(child<QMenu>("mnuDelete")->title(), QStringLiteral("&Delete File..."));
        select({"a.zip"});
        window_->PopupMenu1Popup();
        QCOMPARE(child<QAction>("mnuOpen")->text(), QStringLiteral("&Open File"));
        QCOMPARE(child<QMenu>("mnuDelete")->title(), QStringLiteral("&Delete File"));
        QCOMPARE(child<QAction>("mnuScan")->text(), QStringLiteral("&Scan for Viruses"));
        QVERIFY(child<QAction>("mnuOpen")->isEnabled());
        // No scanner configured: no scan.
        QVERIFY(!child<QAction>("mnuScan")->isEnabled());
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("&Properties"));
        // Files go to the desktop's Trash, and the menu says so.
        QCOMPARE(child<QAction>("mnuRecBin")->text(), QStringLiteral("&Move to Trash"));

        // Three answers for three questions: trash a.zip, delete a.zip permanently, trash all
        // three. All are cancelled, so every file stays.
        prompter_.answers = {PromptAnswer::Cancel, PromptAnswer::Cancel, PromptAnswer::Cancel};
        window_->mnuRecBinClick();
        window_->N17Click();
        select({"a.zip", "b.zip", "c.zip"});
        window_->PopupMenu1Popup();
        QCOMPARE(child<QAction>("mnuOpen")->text(), QStringLiteral("&Open Files"));
        QCOMPARE(child<QMenu>("mnuDelete")->title(), QStringLiteral("&Delete Selected Files"));
        QCOMPARE(child<QAction>("mnuScan")->text(), QStringLiteral("&Scan Folder for Viruses"));
        window_->mnuRecBinClick();
        QCOMPARE(prompter_.questionTexts(),
                 (std::vector<std::string>{
                     "Are you sure you want to move a.zip to the Trash?",
                     "Are you sure you want to permanently delete a.zip ?",
                     "Are you sure you want to move these 3 files to the Trash?"}));
        for (const char* n : {"a.zip", "b.zip", "c.zip"})
            QVERIFY(fs::exists(games() + n));

        // Nothing selected: no question at all.
        window_->filePane()->clearSelection();
        // With nothing selected there is no question, so the count stays at the three already
        // asked.
        window_->N17Click();
        QCOMPARE(prompter_.questions.size(), std::size_t(3));
    }

    void deletingTheOnlyFileClearsThePanel() {
        library();
        touch(games() + "x.zip");
        writeRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, "the only one");
        create();
        QCOMPARE(child<QLineEdit>("edtDescription")->text(), QStringLiteral("the only one"));
        prompter_.answers = {PromptAnswer::Ok};
        // The only file is selected at load, so N17Click with Ok deletes it permanently. The
        // record goes with it, the caption falls back to the folder name, and the description
        // field is emptied and disabled.
        window_->N17Click();
        waitLoaded();
        QTRY_COMPARE(window_->filePane()->fileCount(), 0);
        QVERIFY(!fs::exists(games() + "x.zip"));
        QVERIFY(recordNames(info("Programs", "Games")).empty());
        QTRY_COMPARE(caption(), QStringLiteral("Games"));
        QVERIFY(!child<QLineEdit>("edtDescription")->isEnabled());
        QVERIFY(child<QLineEdit>("edtDescription")->text().isEmpty());
        // Deleting the file must leave the pane's auto refresh on.
        QVERIFY(window_->filePane()->autoRefresh());
    }

    void shiftDeleteActsOnFilesInThePaneAndOnTheFolderElsewhere() {
        library();
        touch(games() + "x.zip");
        create();
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        waitLoaded();
        select({"x.zip"});
        QWidget* view = window_->filePane()->view();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        prompter_.answers = {PromptAnswer::Cancel, PromptAnswer::Cancel};
        // Shift+Delete on the file view asks the permanent-delete question for the selected file.
        // On a caption bar it asks the folder question instead. Both are cancelled, so x.zip
        // stays.
        QTest::keyClick(view, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(prompter_.questions.size(), std::size_t(1));
        QCOMPARE(prompter_.questions[0].text,
                 std::string("Are you sure you want to permanently delete "
                             "x.zip ?"));
        QWidget* bar = page(0)->captionBar();
        bar->setFocus();
        QTRY_VERIFY(bar->hasFocus());
        QTest::keyClick(bar, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(prompter_.questions.size(), std::size_t(2));
        QCOMPARE(prompter_.questions[1].text,
                 std::string("There are either files or file information still located in this "
                             "folder, are you sure you want to delete it?"));
        QVERIFY(fs::exists(games() + "x.zip"));
    }

    // The body of a section page, around its folder buttons, says "Right
    // click for a helpful menu.": the section menu opens there, and a folder
    // button keeps its own.
    void rightClickOnThePageBodyOpensTheSectionMenu() {
        library();
        create();
        showActive();
        QWidget* body = page(0)->area()->widget();
        QVERIFY(body->statusTip().endsWith(QStringLiteral("Right click for a helpful menu.")));
        // A point 4 px above the bottom of the body, halfway across, checked to lie outside every
        // folder button.
        const QPoint below(body->width() / 2, body->height() - 4);
        QVERIFY(!body->childAt(below));  // no button there
        QContextMenuEvent event(QContextMenuEvent::Mouse, below, body->mapToGlobal(below));
        QApplication::sendEvent(body, &event);
        auto* pmNav = child<QMenu>("pmNav");
        QTRY_VERIFY(pmNav->isVisible());
        pmNav->hide();
        // The button menu must not open for a click on the body.
        QVERIFY(!child<QMenu>("pmButton")->isVisible());

        FolderButton* button = page(0)->button(0);
        QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(5, 5),
                                   button->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(button, &onButton);
        QTRY_VERIFY(child<QMenu>("pmButton")->isVisible());
        child<QMenu>("pmButton")->hide();
        QVERIFY(!pmNav->isVisible());
    }

    // "&Show standard context menu for files": the file menu gains the
    // desktop's "Open With" (the applications of the file's MIME type, the
    // default first) and "Show in Folder" (the file manager, else the folder).
    void showMenuAddsTheDesktopsOpenWithAndShowInFolder() {
        library();
        touch(games() + "notes.txt", "plain words\n");
        touch(games() + "more.txt", "more words\n");
        // A desktop of this test's own, with no session bus.
        const std::string d = profile_->path("desktop/");
        const std::vector<std::pair<const char*, std::string>> vars = {
            {"XDG_DATA_HOME", d + "data"},
            {"XDG_DATA_DIRS", d + "sys"},
            {"XDG_CONFIG_HOME", d + "config"},
            {"XDG_CONFIG_DIRS", d + "etc"},
            {"XDG_CURRENT_DESKTOP", "Test"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + d + "no-bus"}};
        // qgetenv returns a null array for an unset variable, and restore() unsets those variables
        // instead of setting them to empty.
        std::vector<std::pair<const char*, QByteArray>> saved;
        for (const auto& [name, value] : vars) {
            saved.emplace_back(name, qgetenv(name));
            qputenv(name, QByteArray::fromStdString(value));
        }
        const auto restore = qScopeGuard([&] {
            for (const auto& [name, value] : saved)
                value.isNull() ? qunsetenv(name) : qputenv(name, value);
        });
        const std::string log = d + "started.log";
        // Each fake application is a script that appends "Name first-argument" to the log, with a
        // desktop entry for text/plain whose Exec uses %f, so it gets one file per start.
        const auto program = [&](const std::string& rel, const std::string& name) {
            fs::create_directories(fs::path(d + rel).parent_path());
            const std::string script = d + name + ".sh";
            std::ofstream(script) << "#!/bin/sh\necho \"" << name << " $1\" >> '" << log << "'\n";
            fs::permissions(script, fs::perms::owner_all);
            std::ofstream(d + rel) << "[Desktop Entry]\nType=Application\nName=" << name
                                   << "\nExec=" << script << " %f\nMimeType=text/plain;\n";
        };
        // The viewer is in the user data directory and the editor in the system one. mimeapps.list
        // makes the editor the default, so it comes first in Open With.
        program("data/applications/viewer.desktop", "Viewer");
        program("sys/applications/editor.desktop", "Editor");
        fs::create_directories(d + "config");
        std::ofstream(d + "config/mimeapps.list")
            << "[Default Applications]\ntext/plain=editor.desktop\n";

        // ShowMenu is read at every popup, so changing it takes effect on the next PopupMenu1Popup
        // without rebuilding the window.
        settings().writeString("Management", "ShowMenu", "0");
        create();
        select({"notes.txt", "more.txt"});
        auto* menu = child<QMenu>("PopupMenu1");
        window_->PopupMenu1Popup();
        QVERIFY(!menu->actions().contains(child<QAction>("mnuShowInFolder")));

        settings().writeString("Management", "ShowMenu", "1");
        window_->PopupMenu1Popup();
        auto* openWith = child<QMenu>("mnuOpenWith");
        QVERIFY(menu->actions().contains(openWith->menuAction()));
        QVERIFY(menu->actions().contains(child<QAction>("mnuShowInFolder")));
        QCOMPARE(openWith->title(), QStringLiteral("Open &With"));
        QCOMPARE(child<QAction>("mnuShowInFolder")->text(), QStringLiteral("Show in &Folder"));
        QStringList names;
        for (QAction* a : openWith->actions())
            names << a->text();
        QCOMPARE(names, (QStringList{"Editor", "Viewer"}));  // the default first

        // Each selected file goes to the chosen application.
        openWith->actions().at(1)->trigger();
        const auto started = [&] {
            std::ifstream in(log);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            // The two runs can finish in either order, so the lines are sorted before they are
            // compared.
            std::sort(lines.begin(), lines.end());
            return lines;
        };
        QTRY_COMPARE_WITH_TIMEOUT(started().size(), std::size_t(2), 30000);
        QCOMPARE(started(), (std::vector<std::string>{"Viewer " + games() + "more.txt",
                                                      "Viewer " + games() + "notes.txt"}));
        QVERIFY(prompter_.messages.empty());
        // Not a tracked opening.
        QVERIFY(!hasRecordKey(info("Programs", "Games"), "notes.txt", "LastOpened"));

        // No file manager on the bus: the folder opens instead.
        child<QAction>("mnuShowInFolder")->trigger();
        QCOMPARE(shell_.opened.size(), std::size_t(1));
        // Both paths are made canonical, so a trailing slash or a link in the library path does
        // not affect the comparison.
        QCOMPARE(QDir(QString::fromStdString(shell_.opened[0])).canonicalPath(),
                 QDir(QString::fromStdString(games())).canonicalPath());

        settings().writeString("Management", "ShowMenu", "0");
        window_->PopupMenu1Popup();
        // Setting ShowMenu back to 0 removes Open With from the menu again.
        QVERIFY(!menu->actions().contains(openWith->menuAction()));
    }

    void fileInfoShowsTheFileOrTheFolder() {
        library();
        touch(games() + "x.zip", "12345");
        create();
        // The only file is selected at load, so File Info shows it: "12345" is 5 bytes.
        window_->tbPropsClick();
        auto* dialog = window_->findChild<FilePropsDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->path(), QString::fromStdString(games() + "x.zip"));
        QVERIFY(dialog->findChild<QLabel*>("lblPropSize")->text().contains("5 bytes"));
        dialog->close();
        // Deferred deletions are flushed, so the next findChild finds the new dialog and not the
        // closed one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // With no selection, File Info shows the shown folder itself, with the type "Folder".
        window_->filePane()->clearSelection();
        window_->tbPropsClick();
        dialog = window_->findChild<FilePropsDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->path(), QString::fromStdString(games()));
        QCOMPARE(dialog->findChild<QLabel*>("lblPropType")->text(), QStringLiteral("Folder"));
    }

    void sourceLinkOpensADownloadDialogOrTheBrowser() {
        library();
        touch(games() + "tool (partial).exe");
        create();
        TfrmAsker* asker = nullptr;
        // Start-up connects the request to a new download dialog, filled so.
        QObject::connect(window_.get(), &TfrmManager::downloadRequested,
                         [&](const DownloadPrefill& prefill) {
                             // The dialog is created with this slot's own prompter, shell and
                             // clock, so its fields can be read back.
                             asker = new TfrmAsker(prompter_, shell_, clock_);
                             asker->prefill(prefill);
                             asker->show();
                         });
        child<QLineEdit>("edtSource")->setText(QStringLiteral("ftp://host/pub/tool.exe"));
        child<QLineEdit>("edtDescription")->setText(QStringLiteral("a tool"));
        window_->SourceClick();
        QVERIFY(asker);
        std::unique_ptr<TfrmAsker> owned(asker);
        QCOMPARE(asker->downloadUrl(), std::string("ftp://host/pub/tool.exe"));
        QCOMPARE(asker->protocolTag(), std::string("ftp"));
        QCOMPARE(asker->targetFileName(), std::string("tool.exe"));
        QCOMPARE(asker->urlBase(), std::string("ftp://host/pub/"));
        QCOMPARE(asker->findChild<QLineEdit*>("edtName")->text(),
                 QStringLiteral("tool (partial).exe"));
        QCOMPARE(asker->findChild<QLineEdit*>("edtDesc")->text(), QStringLiteral("a tool"));
        QCOMPARE(asker->findChild<QComboBox*>("cbSection")->currentText(),
                 QStringLiteral("Programs"));
        QCOMPARE(asker->findChild<QComboBox*>("cbCategory")->currentText(),
                 QStringLiteral("Games"));
        QVERIFY(asker->isVisible());
        owned.reset();

        // An https download resumes over HTTP (with TLS).
        child<QLineEdit>("edtSource")->setText(QStringLiteral("https://host/dl/tool.exe"));
        window_->SourceClick();
        QVERIFY(asker);
        owned.reset(asker);
        QCOMPARE(asker->downloadUrl(), std::string("https://host/dl/tool.exe"));
        // For https the tag is "http", but the URL and base keep https.
        QCOMPARE(asker->protocolTag(), std::string("http"));
        QCOMPARE(asker->urlBase(), std::string("https://host/dl/"));
        owned.reset();

        // asker is reset so that a dialog opened by Go There would show up as non-null.
        asker = nullptr;
        child<QLineEdit>("edtSource")->setText(QStringLiteral("http://host/page.html"));
        window_->mnuGoThereClick();
        // An .html address opens in the browser through the shell, not in a download dialog.
        QVERIFY(!asker);
        QCOMPARE(shell_.opened, std::vector<std::string>{"http://host/page.html"});
    }

    void clickingTheLinkedSourceRunsItUnlessEditing() {
        library();
        touch(games() + "page.html");
        create();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        auto* source = child<QLineEdit>("edtSource");
        source->setText(QStringLiteral("http://host/page.html"));
        // A plain click on a field holding a link opens it through the shell.
        QTest::mouseClick(source, Qt::LeftButton);
        QTRY_COMPARE(shell_.opened, std::vector<std::string>{"http://host/page.html"});
        // "&Edit Link" opens the field for editing: clicks then only edit.
        child<QAction>("mnuEditLink")->trigger();
        // After Edit Link, clicks only edit: the count of opened addresses stays at 1.
        QTest::mouseClick(source, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(shell_.opened.size(), std::size_t(1));
        // Plain text is no link.
        child<QWidget>("FEDownloadsDetails")->setFocus();
        QCoreApplication::processEvents();
        source->setText(QStringLiteral("HTTP://host/page.html"));
        QTest::mouseClick(source, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(shell_.opened.size(), std::size_t(1));
    }

    // A link written without its scheme goes to the desktop with the one its
    // beginning names; plain text goes nowhere, not even as a file path.
    void theSourceLinkHandsTheDesktopAnAddress_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("opened");  // empty: nothing is opened
        QTest::newRow("http://") << "http://host/page.html"
                                 << "http://host/page.html";
        QTest::newRow("https://") << "https://host/page.html"
                                  << "https://host/page.html";
        QTest::newRow("www.") << "www.example.org/page.html"
                              << "http://www.example.org/page.html";
        QTest::newRow("ftp://") << "ftp://host/pub/readme.txt"
                                << "ftp://host/pub/readme.txt";
        QTest::newRow("ftp.") << "ftp.example.org/pub/readme.txt"
                              << "ftp://ftp.example.org/pub/readme.txt";
        QTest::newRow("plain text") << "readme.txt" << QString();
        QTest::newRow("scheme in capitals") << "WWW.example.org/page.html" << QString();
    }
    void theSourceLinkHandsTheDesktopAnAddress() {
        QFETCH(QString, source);
        QFETCH(QString, opened);
        library();
        touch(games() + "page.html");
        touch(lib() + "readme.txt");
        create();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        auto* field = child<QLineEdit>("edtSource");
        field->setText(source);
        const std::vector<std::string> expected =
            opened.isEmpty() ? std::vector<std::string>{}
                             : std::vector<std::string>{opened.toStdString()};
        QTest::mouseClick(field, Qt::LeftButton);
        // When nothing should open, events are processed once first; otherwise QTRY would pass at
        // once on an empty list.
        if (opened.isEmpty())
            QCoreApplication::processEvents();
        QTRY_COMPARE(shell_.opened, expected);
        // "&Go There" does the same.
        shell_.opened.clear();
        window_->mnuGoThereClick();
        QCOMPARE(shell_.opened, expected);
    }

    // ------------------------------------------------------------------ drops

    void dragZipFromGamesToUtilities_data() {
        QTest::addColumn<int>("choice");
        QTest::newRow("move") << int(DropChoice::Move);
        QTest::newRow("copy") << int(DropChoice::Copy);
        QTest::newRow("cancel") << int(DropChoice::Cancel);
    }
    void dragZipFromGamesToUtilities() {
        QFETCH(int, choice);
        library();
        touch(games() + "x.zip", "zip");
        writeRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, "the game");
        create();
        // What leaves the pane when the file is dragged: its address.
        QMimeData* data =
            window_->filePane()->model()->mimeData({window_->filePane()->model()->index(0, 0)});
        QCOMPARE(data->urls(),
                 QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(games() + "x.zip"))});
        delete data;
        int asked = 0;
        // The chooser replaces the drop menu, so the choice is made without a popup, and the
        // counter checks that it is asked exactly once.
        window_->setDropMenuChooser([&] {
            ++asked;
            return DropChoice(choice);
        });
        FolderButton* target = page(0)->button(1);
        // Emitting the nav signal is a drop on button 1, Utilities. Move takes the file and its
        // record, Copy duplicates both, and Cancel leaves everything in place.
        emit window_->nav()->buttonFilesDrop(target, {QString::fromStdString(games() + "x.zip")});
        waitLoaded();
        QCOMPARE(asked, 1);
        const bool moved = DropChoice(choice) == DropChoice::Move;
        const bool placed = DropChoice(choice) != DropChoice::Cancel;
        QCOMPARE(fs::exists(games() + "x.zip"), !moved);
        QCOMPARE(fs::exists(utilities() + "x.zip"), placed);
        QCOMPARE(readRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, "<none>"),
                 std::string(moved ? "<none>" : "the game"));
        QCOMPARE(readRecordKey(info("Programs", "Utilities"), "x.zip", rec::kDesc, "<none>"),
                 std::string(placed ? "the game" : "<none>"));
        if (placed)
            QCOMPARE(recordEntries(info("Programs", "Utilities"), "x.zip").size(), std::size_t(11));
        // A drop on another button does not change the current folder; Games stays shown.
        QCOMPARE(window_->currentFolder(), page(0)->button(0));
    }

    // Files moved onto a folder that already holds them: Yes replaces file and record, No
    // leaves both places as they were, Cancel ends the drop there.
    void replaceQuestionsOfADropOnAFolderButton() {
        library();
        for (const char* n : {"a.zip", "b.zip", "c.zip"}) {
            touch(games() + n, std::string("new ") + n);
            touch(utilities() + n, std::string("old ") + n);
            writeRecordKey(info("Programs", "Games"), n, rec::kDesc, std::string("games ") + n);
            writeRecordKey(info("Programs", "Utilities"), n, rec::kDesc,
                           std::string("utilities ") + n);
        }
        create();
        window_->setDropMenuChooser([] { return DropChoice::Move; });
        // Answers go in file order: a gets Yes, b gets No, and c gets Cancel. Cancel ends the
        // drop, so c stays where it was, like b. Every question defaults to No.
        prompter_.answers = {PromptAnswer::Yes, PromptAnswer::No, PromptAnswer::Cancel};
        QStringList dragged;
        for (const char* n : {"a.zip", "b.zip", "c.zip"})
            dragged << QString::fromStdString(games() + n);
        emit window_->nav()->buttonFilesDrop(page(0)->button(1), dragged);
        waitLoaded();

        QCOMPARE(prompter_.questions.size(), std::size_t(3));
        for (const test::Question& q : prompter_.questions) {
            QCOMPARE(q.title, std::string("Confirm File Replace"));
            QCOMPARE(q.defaultButton, std::optional<PromptAnswer>(PromptAnswer::No));
        }
        const auto content = [](const std::string& path) {
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        QCOMPARE(content(utilities() + "a.zip"), std::string("new a.zip"));
        QVERIFY(!fs::exists(games() + "a.zip"));
        QCOMPARE(readRecordKey(info("Programs", "Utilities"), "a.zip", rec::kDesc, "?"),
                 std::string("games a.zip"));
        QCOMPARE(readRecordKey(info("Programs", "Games"), "a.zip", rec::kDesc, "<none>"),
                 std::string("<none>"));
        for (const std::string n : {"b.zip", "c.zip"}) {
            QCOMPARE(content(utilities() + n), "old " + n);
            QCOMPARE(content(games() + n), "new " + n);
            QCOMPARE(readRecordKey(info("Programs", "Utilities"), n, rec::kDesc, "?"),
                     "utilities " + n);
            QCOMPARE(readRecordKey(info("Programs", "Games"), n, rec::kDesc, "?"), "games " + n);
        }
        // Games then lists b.zip and c.zip only, so the pane must show 2 files.
        QTRY_COMPARE(window_->filePane()->fileCount(), 2);  // Games keeps b.zip and c.zip
    }

    void dismissingTheDropMenuCopies() {
        library();
        create();
        // The zero timer runs inside the menu's own loop and closes the popup. A dismissed drop
        // menu counts as Copy.
        QTimer::singleShot(0, qApp, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        QCOMPARE(window_->askDropMenu(), DropChoice::Copy);
    }

    void directoryAndFilesDroppedOnThePane() {
        library();
        fs::create_directories(profile_->path("desk/dir"));
        touch(profile_->path("desk/one.txt"));
        create();
        window_->setDropMenuChooser([] { return DropChoice::Move; });
        const QString dir = QString::fromStdString(profile_->path("desk/dir"));
        emit window_->filePane()->filesDropped(
            {dir, QString::fromStdString(profile_->path("desk/one.txt"))});
        waitLoaded();
        // A directory is refused with a message and the file beside it is still moved in. Only the
        // file is moved, without creating a record for it.
        QCOMPARE(prompter_.messages,
                 std::vector<std::string>{"Cannot add the folder \"" + dir.toStdString() + "\"."});
        QVERIFY(fs::exists(games() + "one.txt"));
        QVERIFY(!fs::exists(profile_->path("desk/one.txt")));
        QTRY_COMPARE(window_->filePane()->fileCount(), 1);
        QVERIFY(recordNames(info("Programs", "Games")).empty());

        // On a folder button, the message has no final period.
        prompter_.messages.clear();
        emit window_->nav()->buttonFilesDrop(page(0)->button(1), {dir});
        QCOMPARE(prompter_.messages,
                 std::vector<std::string>{"Cannot add the folder \"" + dir.toStdString() + "\""});

        // Files of the shown folder dropped on it: nothing, not even the menu.
        int asked = 0;
        window_->setDropMenuChooser([&] {
            ++asked;
            return DropChoice::Move;
        });
        // Files already in the shown folder, dropped on it, do nothing and the chooser is never
        // called.
        emit window_->filePane()->filesDropped({QString::fromStdString(games() + "one.txt")});
        QCOMPARE(asked, 0);
    }

    void dropsWithoutAFolderAreRefused() {
        library();
        touch(profile_->path("loose.txt"));
        create();
        int asked = 0;
        window_->setDropMenuChooser([&] {
            ++asked;
            return DropChoice::Move;
        });
        // Page 2 is Empty, a section without folders. A drop there is refused with a message,
        // nothing is asked and the file stays.
        window_->NavCaptionPress(page(2));
        window_->NavCaptionClick(page(2));
        waitLoaded();
        window_->DropFile2DropFiles({QString::fromStdString(profile_->path("loose.txt"))});
        QCOMPARE(prompter_.messages,
                 std::vector<std::string>{"You cannot add files to an empty section.  Please "
                                          "create a folder for these files to be placed in."});
        QCOMPARE(asked, 0);
        QVERIFY(fs::exists(profile_->path("loose.txt")));
    }

    // ----------------------------------------------- folders and sections

    void deletingFolderOneAndThreeOfFive_data() {
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QString>("next");
        // The current folder after deleting is the one before the deleted one, or the one after
        // when the first is deleted: F1 goes to F2, F3 to F2 and F5 to F4.
        QTest::newRow("folder 1") << 1 << "F2";
        QTest::newRow("folder 3") << 3 << "F2";
        QTest::newRow("folder 5") << 5 << "F4";
    }
    void deletingFolderOneAndThreeOfFive() {
        QFETCH(int, deleted);
        QFETCH(QString, next);
        settings().writeString("Main", "FirstRun", "0");
        settings().writeString("Download", "Speed", "28800");
        Catalogue cat;
        cat.appendSection("S", lib() + "S/");
        for (int i = 1; i <= 5; ++i)
            cat.appendFolder(1, "S", "F" + std::to_string(i), i);
        // The deleted folder holds a file, so its non-empty directory must be removed.
        touch(lib() + "S/F" + std::to_string(deleted) + "/file.zip");
        create();
        // Buttons count from 0, so folder n is button n-1.
        clickFolder(page(0)->button(deleted - 1));
        prompter_.answers = {PromptAnswer::Ok};
        window_->DelCat();
        waitLoaded();
        QCOMPARE(prompter_.questions.size(), std::size_t(1));
        QCOMPARE(window_->currentFolder()->caption(), next);
        QCOMPARE(page(0)->buttonCount(), 4);
        QCOMPARE(cat.folderNames("S").size(), std::size_t(4));
        QVERIFY(!fs::exists(lib() + "S/F" + std::to_string(deleted)));
        QCOMPARE(window_->filePane()->directory(),
                 QString::fromStdString(lib() + "S/") + next + "/");
    }

    void deletingTheOnlyFolderShowsTheSection() {
        library();
        settings().writeString("Management", "ConfirmCatDelete", "0");
        // Folder entries count from 1: entry 2 is Utilities, which leaves Games as the only
        // folder.
        Catalogue().removeFolderEntry("Programs", 2);
        // After the last folder goes, the pane shows the section's own directory, where loose.txt
        // lies.
        touch(lib() + "Programs/loose.txt");
        create();
        window_->DelCat();
        waitLoaded();
        QVERIFY(prompter_.questions.empty());  // ConfirmCatDelete off
        QVERIFY(!window_->currentFolder());
        QCOMPARE(page(0)->buttonCount(), 0);
        QCOMPARE(window_->filePane()->directory(), QString::fromStdString(lib() + "Programs/"));
        QVERIFY(!child<QAction>("mnuDeleteFolder")->isEnabled());
        QVERIFY(!child<QLineEdit>("edtDescription")->isEnabled());
        QVERIFY(caption().isEmpty());
    }

    void cancellingTheFolderQuestionKeepsEverything() {
        library();
        touch(games() + "x.zip");
        create();
        prompter_.answers = {PromptAnswer::Cancel};
        // Cancel answers the folder question, so the file and both buttons stay.
        window_->DelCat();
        QVERIFY(fs::exists(games() + "x.zip"));
        QCOMPARE(page(0)->buttonCount(), 2);
    }

    void movingAFolderNumbersAClashingName() {
        library();
        touch(games() + "x.zip");
        writeRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, "moved");
        create();
        // A folder dragged onto another section's caption.
        window_->FolderDropOnCaption(0, page(1));
        QTRY_COMPARE(page(1)->buttonCount(), 3);
        waitLoaded();
        QCOMPARE(page(1)->button(2)->caption(), QStringLiteral("Games2"));
        QCOMPARE(page(1)->button(2)->iconNumber(), 46);
        // Programs falls back to Utilities as current, and its page stays active and enabled.
        QTRY_COMPARE(page(0)->buttonCount(), 1);
        QCOMPARE(window_->currentFolder(), page(0)->button(0));
        QCOMPARE(window_->currentFolder()->caption(), QStringLiteral("Utilities"));
        QCOMPARE(window_->nav()->activePage(), page(0));
        QVERIFY(fs::exists(lib() + "Fun/Games2/x.zip"));
        QVERIFY(!fs::exists(games()));
        QCOMPARE(readRecordKey(info("Fun", "Games2"), "x.zip", rec::kDesc, "?"),
                 std::string("moved"));
        QCOMPARE(Catalogue().folderNames("Programs"), std::vector<std::string>{"Utilities"});
        QVERIFY(page(0)->area()->isEnabled());
    }

    void deletingASection_data() {
        QTest::addColumn<bool>("sectionInfo");
        QTest::addColumn<bool>("folderInfo");
        QTest::addColumn<bool>("files");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("all three") << true << true << true << false;
        QTest::newRow("default boxes") << true << true << false << false;
        QTest::newRow("section info unchecked") << false << true << true << false;
        QTest::newRow("only section info") << true << false << false << false;
        QTest::newRow("none") << false << false << false << false;
        QTest::newRow("cancelled") << true << true << true << true;
    }
    void deletingASection() {
        QFETCH(bool, sectionInfo);
        QFETCH(bool, folderInfo);
        QFETCH(bool, files);
        QFETCH(bool, cancel);
        library();
        touch(games() + "x.zip");
        writeRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, "d");
        create();
        TfrmDelete* dialog = confirmDelete_.get();
        QString heading, firstBox;
        // DelSection blocks in the dialog's modal loop, so the answers are set up before it is
        // called.
        whenShown(dialog, [&] {
            heading = dialog->findChild<QLabel*>("lblCaption")->text();
            firstBox = dialog->findChild<QCheckBox*>("cbSectionInfo")->text();
            dialog->findChild<QCheckBox*>("cbSectionInfo")->setChecked(sectionInfo);
            dialog->findChild<QCheckBox*>("cbCategory")->setChecked(folderInfo);
            dialog->findChild<QCheckBox*>("cbFolders")->setChecked(files);
            dialog->findChild<QPushButton*>(cancel ? "cmdCancel" : "cmdOK")->click();
        });
        window_->DelSection();
        waitLoaded();
        QCOMPARE(heading, QStringLiteral("Delete Options for \"Programs\""));
        QCOMPARE(firstBox, QStringLiteral("Delete section configuration  information"));
        Catalogue cat;
        if (cancel) {
            QCOMPARE(window_->nav()->pageCount(), 3);
            QVERIFY(fs::exists(games() + "x.zip"));
            QVERIFY(fs::exists(info("Programs", "Games")));
            return;
        }
        // "Files" removes the section's directory, "folder info" removes the section's list file,
        // and "section info" removes the entry and page. Games' info file is removed in every case
        // that is not cancelled.
        QCOMPARE(fs::exists(lib() + "Programs"), !files);
        QCOMPARE(fs::exists(cat.sectionListFile("Programs")), !folderInfo);
        QVERIFY(!fs::exists(info("Programs", "Games")));  // in every case
        QCOMPARE(window_->nav()->pageCount(), sectionInfo ? 2 : 3);
        QCOMPARE(cat.sectionCount(), sectionInfo ? 2 : 3);
        // Removing section 1 renumbers the rest: Fun becomes section 1 and page 0, with its first
        // folder shown.
        if (sectionInfo) {
            // The first page went: the next first page is current.
            QCOMPARE(cat.sectionName(1), std::string("Fun"));
            QCOMPARE(window_->currentSection(), page(0));
            QCOMPARE(page(0)->caption(), QStringLiteral("Fun"));
            QCOMPARE(window_->currentFolder(), page(0)->button(0));
            QCOMPARE(window_->filePane()->directory(),
                     QString::fromStdString(lib() + "Fun/Games/"));
        }
    }

    // A press on another section's caption, with any mouse button, makes that
    // section current with its own location, folder, files and records, so
    // the section menu and the file commands act on it and on nothing else.
    void aPressOnAnotherCaptionShowsThatSection_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
        QTest::newRow("left") << int(Qt::LeftButton);
    }
    void aPressOnAnotherCaptionShowsThatSection() {
        QFETCH(int, button);
        const auto mouse = Qt::MouseButton(button);
        library();
        // The same file name and folder name in both sections.
        touch(games() + "x.zip");
        touch(lib() + "Fun/Games/x.zip");
        writeRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, "programs copy");
        writeRecordKey(info("Fun", "Games"), "x.zip", rec::kDesc, "fun copy");
        create();
        showActive();
        auto* desc = child<QLineEdit>("edtDescription");
        QCOMPARE(desc->text(), QStringLiteral("programs copy"));

        clickCaption(page(1), mouse);
        QCOMPARE(window_->currentSection(), page(1));
        QCOMPARE(window_->nav()->activePage(), page(1));
        QCOMPARE(window_->currentSectionLocation(), QString::fromStdString(lib() + "Fun/"));
        QCOMPARE(window_->currentFolder(), page(1)->button(0));
        QCOMPARE(window_->filePane()->directory(), QString::fromStdString(lib() + "Fun/Games/"));
        QTRY_COMPARE(desc->text(), QStringLiteral("fun copy"));
        QCOMPARE(caption(), QStringLiteral("Games - x.zip"));
        // The panel writes into this section's record.
        desc->setText(QStringLiteral("edited"));
        // Clicking another widget commits the edited description, which must reach Fun's info file
        // and not Programs'.
        QTest::mouseClick(child<QLabel>("Label1"), Qt::LeftButton);
        QCOMPARE(readRecordKey(info("Fun", "Games"), "x.zip", rec::kDesc, ""),
                 std::string("edited"));
        QCOMPARE(readRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, ""),
                 std::string("programs copy"));

        // "&Rename Section" renames this section's directory and entry only.
        child<QAction>("pmNavRename")->trigger();
        QLineEdit* box = window_->renameBox();
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Fun"));
        box->setText(QStringLiteral("Play"));
        QTest::keyClick(box, Qt::Key_Return);
        waitLoaded();
        QVERIFY(prompter_.messages.empty());
        Catalogue cat;
        QCOMPARE(cat.sectionName(1), std::string("Programs"));
        QCOMPARE(cat.sectionLocation(1), lib() + "Programs/");
        QCOMPARE(cat.sectionName(2), std::string("Play"));
        QCOMPARE(cat.sectionLocation(2), lib() + "Play/");
        QVERIFY(fs::exists(lib() + "Play/Games/x.zip"));
        QVERIFY(!fs::exists(lib() + "Fun"));
        QVERIFY(fs::exists(games() + "x.zip"));
        QCOMPARE(window_->filePane()->directory(), QString::fromStdString(lib() + "Play/Games/"));
        QTRY_COMPARE(desc->text(), QStringLiteral("edited"));

        // Deleting the file erases its record in this section's info file.
        prompter_.answers = {PromptAnswer::Ok};
        // The permanent delete acts on Play/Games only; the Programs copy and its record stay.
        window_->N17Click();
        waitLoaded();
        QVERIFY(!fs::exists(lib() + "Play/Games/x.zip"));
        QVERIFY(recordNames(info("Play", "Games")).empty());
        QVERIFY(fs::exists(games() + "x.zip"));
        QCOMPARE(readRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, ""),
                 std::string("programs copy"));

        // "&Delete Section" after a press on the other caption deletes that one.
        clickCaption(page(0), mouse);
        QCOMPARE(window_->currentSection(), page(0));
        QCOMPARE(window_->currentSectionLocation(), QString::fromStdString(lib() + "Programs/"));
        QString heading;
        // With cbFolders checked, the section's directory is removed too. Play then becomes
        // section 1 and the current page.
        whenShown(confirmDelete_.get(), [&] {
            heading = confirmDelete_->findChild<QLabel*>("lblCaption")->text();
            confirmDelete_->findChild<QCheckBox*>("cbFolders")->setChecked(true);
            confirmDelete_->findChild<QPushButton*>("cmdOK")->click();
        });
        child<QAction>("pmNavDelete")->trigger();
        waitLoaded();
        QCOMPARE(heading, QStringLiteral("Delete Options for \"Programs\""));
        QCOMPARE(cat.sectionCount(), 2);
        QCOMPARE(cat.sectionName(1), std::string("Play"));
        QCOMPARE(cat.sectionLocation(1), lib() + "Play/");
        QVERIFY(!fs::exists(lib() + "Programs"));
        QVERIFY(fs::is_directory(lib() + "Play/Games"));
        QCOMPARE(window_->currentSection(), page(0));
        QCOMPARE(window_->currentSectionLocation(), QString::fromStdString(lib() + "Play/"));

        // A click on the shown caption starts it afresh from its first folder.
        clickFolder(page(0)->button(1));
        QCOMPARE(window_->currentFolder(), page(0)->button(1));
        clickCaption(page(0), Qt::LeftButton);
        QCOMPARE(window_->currentFolder(), page(0)->button(0));
        QCOMPARE(window_->filePane()->directory(), QString::fromStdString(lib() + "Play/Games/"));
    }

    // The report commands only while a section exists and the pane lists a file.
    void reportCommandsNeedAListedFile_data() {
        QTest::addColumn<bool>("sections");
        QTest::addColumn<int>("section");
        // Rows: folder 1 of Fun is Games1, whose directory is never created. Page 2 is Empty,
        // which holds loose.txt itself. Utilities exists but is empty.
        QTest::addColumn<int>("folder");  // -1: the section has no folder
        QTest::addColumn<bool>("enabled");
        QTest::newRow("folder with a file") << true << 0 << 0 << true;
        QTest::newRow("empty folder") << true << 0 << 1 << false;
        QTest::newRow("section with its own file") << true << 2 << -1 << true;
        QTest::newRow("missing folder directory") << true << 1 << 1 << false;
        QTest::newRow("no sections") << false << -1 << -1 << false;
    }
    void reportCommandsNeedAListedFile() {
        QFETCH(bool, sections);
        QFETCH(int, section);
        QFETCH(int, folder);
        QFETCH(bool, enabled);
        if (sections) {
            library();
            touch(games() + "x.zip");
            fs::create_directories(utilities());
            touch(lib() + "Empty/loose.txt");
        } else {
            // Without library() there are no sections at all, only the settings for a later start.
            settings().writeString("Main", "FirstRun", "0");
            settings().writeString("Download", "Speed", "28800");
        }
        std::vector<bool> reports;
        create();
        QObject::connect(window_.get(), &TfrmManager::reportRequested,
                         [&](bool print) { reports.push_back(print); });
        if (section >= 0) {
            window_->NavCaptionClick(page(section));
            waitLoaded();
            if (folder >= 0)
                clickFolder(page(section)->button(folder));
        }
        const QList<bool> all = {enabled, enabled, enabled, enabled};
        QCOMPARE(reportCommandsEnabled(), all);
        child<QAction>("mnuPrintReport")->trigger();
        child<QAction>("tbSaveReport")->trigger();
        // When enabled, the two triggers ask for print (true) and then save (false); otherwise no
        // report is asked for.
        const std::vector<bool> expected =
            enabled ? std::vector<bool>{true, false} : std::vector<bool>{};
        QCOMPARE(reports, expected);
    }

    void deletingTheLastSectionLeavesNothingCurrent() {
        settings().writeString("Main", "FirstRun", "0");
        settings().writeString("Download", "Speed", "28800");
        Catalogue().appendSection("Only", lib() + "Only/");
        create();
        whenShown(confirmDelete_.get(),
                  [this] { confirmDelete_->findChild<QPushButton*>("cmdOK")->click(); });
        // The only section goes, leaving no page and no current section or folder.
        window_->DelSection();
        QCOMPARE(window_->nav()->pageCount(), 0);
        QVERIFY(!window_->currentSection());
        QVERIFY(!window_->currentFolder());
        QCOMPARE(Catalogue().sectionCount(), 0);
    }

    void propertiesOfAnEmptyFolderAndOfASection() {
        library();
        create();
        TfrmSectionProps* dialog = props_.get();
        QStringList seen;
        int iconCount = 0, iconRow = -1;
        QString fifth;
        auto text = [dialog](const char* name) {
            if (auto* l = dialog->findChild<QLabel*>(name))
                return l->text();
            return dialog->findChild<QLineEdit*>(name)->text();
        };
        // While the dialog is shown for Games, the slot reads what it displays, then selects row
        // 5. There are 62 icons and the current row starts at 46, the icon number Games was
        // created with.
        whenShown(dialog, [&] {
            seen = QStringList{dialog->windowTitle(), text("lblType"),  text("lblNumberDesc"),
                               text("lblNumber"),     text("lblSpace"), text("edtLocation")};
            auto* icons = dialog->findChild<QListWidget*>("lvIcon");
            iconCount = icons->count();
            iconRow = icons->currentRow();
            fifth = icons->count() > 4 ? icons->item(4)->text() : QString();
            icons->setCurrentRow(5);
            dialog->findChild<QPushButton*>("cmdOK")->click();
        });
        window_->ShowFolderProperties();
        QCOMPARE(seen, (QStringList{"Games Properties", "Folder", "Files:", "0", "0k",
                                    QString::fromStdString(games())}));
        QCOMPARE(iconCount, 62);
        QCOMPARE(iconRow, 46);
        QCOMPARE(fifth, QStringLiteral("Icon 5"));
        // Choosing row 5 stores icon 5 and updates the button. The icon list is emptied once the
        // dialog closes.
        QCOMPARE(Catalogue().folderIcon("Programs", 1), 5);
        QCOMPARE(page(0)->button(0)->iconNumber(), 5);
        QCOMPARE(props_->findChild<QListWidget*>("lvIcon")->count(), 0);

        bool iconsHidden = false;
        // Section Properties show the folder count under "Categories:" and hide the icon list and
        // the space line.
        whenShown(dialog, [&] {
            seen = QStringList{dialog->windowTitle(), text("lblType"), text("lblNumberDesc"),
                               text("lblNumber"), text("edtLocation")};
            iconsHidden = dialog->findChild<QListWidget*>("lvIcon")->isHidden() &&
                          dialog->findChild<QLabel*>("lblSpace")->isHidden();
            dialog->findChild<QPushButton*>("cmdOK")->click();
        });
        window_->ShowSectionProperties();
        QCOMPARE(seen, (QStringList{"Programs Properties", "Section", "Categories:", "2",
                                    QString::fromStdString(lib() + "Programs/")}));
        QVERIFY(iconsHidden);
    }

    // ------------------------------------------------------- tool bar, view

    void toolBarButtons_data() {
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("barShown");
        // The "off" keys are written under "Toolbar" and the "on" keys under "ToolBar". With no
        // keys, Browser, Scanner and the s3 separator are hidden. Turning Browser on brings back
        // s3 with it, and all keys off hide the whole bar.
        const QStringList all = {"New",   "Delete", "Props",   "Options", "Report",
                                 "Style", "Help",   "Browser", "Virus"};
        QTest::newRow("no keys") << QStringList{} << QStringList{}
                                 << QStringList{"tbNew",    "tbDelete", "tbProps",   "tbStyle",
                                                "tbReport", "s2",       "tbOptions", "tbHelp"}
                                 << true;
        QTest::newRow("only Report and Options")
            << QStringList{"New", "Delete", "Props", "Style", "Help"} << QStringList{}
            << QStringList{"tbReport", "tbOptions"} << true;
        QTest::newRow("browser and help")
            << QStringList{} << QStringList{"Browser"}
            << QStringList{"tbNew", "tbDelete",  "tbProps", "tbStyle",   "tbReport",
                           "s2",    "tbBrowser", "s3",      "tbOptions", "tbHelp"}
            << true;
        QTest::newRow("all off") << all << QStringList{} << QStringList{} << false;
    }
    void toolBarButtons() {
        QFETCH(QStringList, off);
        QFETCH(QStringList, on);
        QFETCH(QStringList, shown);
        QFETCH(bool, barShown);
        library();
        for (const QString& key : off)
            settings().writeString("Toolbar", key.toStdString(), "0");
        for (const QString& key : on)
            settings().writeString("ToolBar", key.toStdString(), "1");
        create();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCOMPARE(!child<QToolBar>("cb")->isHidden(), barShown);
        if (!barShown)
            return;
        QStringList visible;
        for (const char* name : {"tbNew", "tbDelete", "tbProps", "tbStyle", "tbReport", "s2",
                                 "tbBrowser", "tbScanner", "s3", "tbOptions", "tbHelp"}) {
            if (!child<QWidget>(name)->isHidden())
                visible << QLatin1String(name);
        }
        QCOMPARE(visible, shown);
        QCOMPARE(window_->toolBarArea(child<QToolBar>("cb")), Qt::TopToolBarArea);
        QVERIFY(window_->toolLabelsOn());
        QCOMPARE(child<QToolButton>("tbNew")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(child<QToolButton>("tbProps")->text(), QStringLiteral("File Info"));
    }

    void unlabelledLeftBarStaysTheSameAndLabelsWidenIt() {
        library();
        settings().writeString("Main", "ShowToolLabels", "0");
        settings().writeString("Main", "ToolAlign", "1");
        create();
        for (int showing = 0; showing < 2; ++showing) {
            window_->show();
            QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
            QCOMPARE(window_->toolBarArea(child<QToolBar>("cb")), Qt::LeftToolBarArea);
            QVERIFY(!window_->toolLabelsOn());
            // Without labels on the left, the bar is 30 wide, and it stays so across two shows.
            QCOMPARE(child<QWidget>("ToolBar1")->maximumWidth(), 30);
            QCOMPARE(child<QToolButton>("tbNew")->toolButtonStyle(), Qt::ToolButtonIconOnly);
            QVERIFY(!child<QAction>("mnuShowLabels")->isChecked());
            QVERIFY(child<QAction>("mnuLeft")->isChecked());
            window_->hide();
        }
        child<QAction>("mnuShowLabels")->trigger();
        QVERIFY(window_->toolLabelsOn());
        QVERIFY(child<QAction>("mnuShowLabels")->isChecked());
        // As wide as the widest visible caption ("View Style": 56 at 96 dpi).
        QVERIFY(child<QWidget>("ToolBar1")->maximumWidth() >= 56);
        QCOMPARE(settings().readString("Main", "ShowToolLabels", "?"), std::string("1"));
        QCOMPARE(settings().readString("Main", "ToolAlign", "?"), std::string("1"));
    }

    void alignmentIsWrittenAtOnceAndRestored() {
        library();
        create();
        child<QAction>("mnuRight")->trigger();
        // Stored alignments: left is 1, right 2 and bottom 4. Each is written the moment it is
        // chosen.
        QCOMPARE(settings().readString("Main", "ToolAlign", "?"), std::string("2"));
        QCOMPARE(window_->toolBarArea(child<QToolBar>("cb")), Qt::RightToolBarArea);
        child<QAction>("mnuBottom")->trigger();
        child<QAction>("mnuShowLabels")->trigger();
        QCOMPARE(settings().readString("Main", "ToolAlign", "?"), std::string("4"));
        QCOMPARE(settings().readString("Main", "ShowToolLabels", "?"), std::string("0"));
        // Without labels at the bottom, the bar is 29 high and the buttons are 30 by 26.
        QCOMPARE(child<QWidget>("ToolBar1")->maximumHeight(), 29);
        QCOMPARE(child<QToolButton>("tbNew")->size(), QSize(30, 26));
        window_.reset();
        // A new window reads the stored edge and label state back.
        create();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCOMPARE(window_->toolBarArea(child<QToolBar>("cb")), Qt::BottomToolBarArea);
        QVERIFY(!window_->toolLabelsOn());
        QVERIFY(child<QAction>("mnuBottom")->isChecked());
    }

    // 0 is what Options stores when its list has no entry selected: the bar
    // goes to the top, also from another edge, and "Top" is checked.
    void alignmentZeroPutsTheBarAtTheTop() {
        library();
        settings().writeString("Main", "ToolAlign", "1");
        create();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCOMPARE(window_->toolBarArea(child<QToolBar>("cb")), Qt::LeftToolBarArea);
        window_->hide();
        // Written while the window is hidden; the next show reads it.
        settings().writeString("Main", "ToolAlign", "0");
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCOMPARE(window_->toolBarArea(child<QToolBar>("cb")), Qt::TopToolBarArea);
        QVERIFY(child<QAction>("mnuTop")->isChecked());
        QVERIFY(!child<QAction>("mnuLeft")->isChecked());
    }

    void viewStyles_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("checked");
        // Stored codes: 1 is LargeIcons, 2 List and 4 SmallIcons. An absent key gives Details,
        // checked. An unknown 7 also shows Details, but no item is checked.
        QTest::newRow("small icons") << "4" << int(FilePane::Style::SmallIcons) << "SmallIcons";
        QTest::newRow("list") << "2" << int(FilePane::Style::List) << "List";
        QTest::newRow("absent") << "" << int(FilePane::Style::Details) << "Details";
        QTest::newRow("seven") << "7" << int(FilePane::Style::Details) << "";
    }
    void viewStyles() {
        QFETCH(QString, stored);
        QFETCH(int, style);
        QFETCH(QString, checked);
        library();
        if (!stored.isEmpty())
            settings().writeString("Main", "ViewStyle", stored.toStdString());
        create();
        QCOMPARE(int(window_->filePane()->viewStyle()), style);
        for (const char* item : {"LargeIcons", "SmallIcons", "List", "Details"}) {
            const bool on = checked == QLatin1String(item);
            QCOMPARE(child<QAction>(("mnu" + std::string(item)).c_str())->isChecked(), on);
            QCOMPARE(child<QAction>(("tb" + std::string(item)).c_str())->isChecked(), on);
        }
        // The other copy of an item does the same, and the choice is stored.
        child<QAction>("tbLargeIcons")->trigger();
        QCOMPARE(window_->filePane()->viewStyle(), FilePane::Style::LargeIcons);
        QVERIFY(child<QAction>("mnuLargeIcons")->isChecked());
        QCOMPARE(settings().readString("Main", "ViewStyle", "?"), std::string("1"));
        child<QAction>("mnuSmallIcons")->trigger();
        QCOMPARE(settings().readString("Main", "ViewStyle", "?"), std::string("4"));
        // Choosing the checked item again keeps it checked.
        child<QAction>("mnuSmallIcons")->trigger();
        QVERIFY(child<QAction>("tbSmallIcons")->isChecked());
    }

    void menusAndButtonsReachTheirWindows() {
        library();
        std::vector<int> pages;
        std::vector<bool> reports;
        QStringList topics;
        help::setRequestHook([&](const QString& topic) { topics << topic; });
        create();
        QObject::connect(window_.get(), &TfrmManager::optionsRequested,
                         [&](int page) { pages.push_back(page); });
        QObject::connect(window_.get(), &TfrmManager::reportRequested,
                         [&](bool print) { reports.push_back(print); });
        child<QToolButton>("tbOptions")->click();
        child<QAction>("mnuOptions")->trigger();
        child<QAction>("mnuButtons")->trigger();
        QTest::mouseDClick(child<QWidget>("ToolBar1"), Qt::LeftButton);
        // Options, from the button or the menu, asks for page -1. Buttons and a double click on
        // the bar ask for page 4.
        QCOMPARE(pages, (std::vector<int>{-1, -1, 4, 4}));
        child<QAction>("tbPrintReport")->trigger();
        child<QAction>("mnuSaveReport")->trigger();
        QCOMPARE(reports, (std::vector<bool>{true, false}));
        child<QToolButton>("tbHelp")->click();
        child<QAction>("mnuContents")->trigger();
        child<QAction>("mnuGettingStarted")->trigger();
        // Help Contents, from the button or the menu, asks for the empty topic.
        QCOMPARE(topics, (QStringList{"", "", "Getting_Started_For_The_First_Time"}));
        // The maker's pages are sections of the manual.
        topics.clear();
        for (const char* page :
             {"mnuMainSite", "mnuUpgrade", "mnuOtherProducts", "mnuWebSupport", "mnuHelpSupport"})
            child<QAction>(page)->trigger();
        QCOMPARE(topics,
                 (QStringList{"Fetchmoor_Home", "Whats_New", "Other_Tools", "Support", "Support"}));
        // None of these menu entries opens anything through the shell; all of them go to help
        // topics.
        QVERIFY(shell_.opened.empty());
        QCOMPARE(child<QAction>("mnuMainSite")->text(),
                 QStringLiteral("&Main Site (Fetchmoor Help)"));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Exit hides the window.
        child<QAction>("mnuExit")->trigger();
        QVERIFY(!window_->isVisible());
        help::setRequestHook(nullptr);
    }

    void deleteMenuOfTheToolBarFollowsTheSection() {
        library();
        create();
        auto* menu = child<QMenu>("pmDelete");
        QMetaObject::invokeMethod(menu, "aboutToShow");
        QVERIFY(child<QAction>("tbDeleteSection")->isEnabled());
        QVERIFY(child<QAction>("tbDeleteFolder")->isEnabled());
        // After a click on the Empty page, Delete Folder is off and Delete Section stays on.
        window_->NavCaptionPress(page(2));
        window_->NavCaptionClick(page(2));
        QMetaObject::invokeMethod(menu, "aboutToShow");
        QVERIFY(child<QAction>("tbDeleteSection")->isEnabled());
        QVERIFY(!child<QAction>("tbDeleteFolder")->isEnabled());
    }
};

QTEST_MAIN(LibraryActionsTest)
#include "library_actions_test.moc"
