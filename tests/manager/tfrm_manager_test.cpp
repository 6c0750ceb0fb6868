// The library window and the New Section / New Folder dialogs, offscreen.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/ini_file.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "library/short_date.h"
#include "library/tfrm_category.h"
#include "library/tfrm_new_section.h"
#include "manager/file_pane.h"
#include "manager/nav_pane.h"
#include "manager/tfrm_manager.h"
#include "manager_window_fixture.h"
#include "settings/tfrm_preferences.h"
#include "support/temp_profile.h"

using namespace fm;
namespace fs = std::filesystem;

class TfrmManagerTest : public QObject, protected test::ManagerWindowFixture {
    Q_OBJECT

  private:
    void laterRun() {
        settings().writeString("Main", "FirstRun", "0");
        settings().writeString("Download", "Speed", "28800");
    }
    std::string daysAgo(long days) const { return formatShortDate(addDays(clock_.now(), -days)); }
    // A later start with Programs/{Games,Tools} and Empty (no folders).
    void standardLibrary() {
        laterRun();
        Catalogue cat;
        cat.appendSection("Programs", lib() + "Programs/");
        cat.appendFolder(1, "Programs", "Games", 46);
        cat.appendFolder(1, "Programs", "Tools", 1);
        cat.appendSection("Empty", lib() + "Empty/");
    }
    std::string gamesInfo() const { return Catalogue().folderInfoFile("Programs", "Games"); }
    void showActive() {
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        waitLoaded();
    }
    std::string record(const std::string& file, const std::string& key) const {
        return readRecordKey(gamesInfo(), file, key, "<absent>");
    }

  private slots:
    void init() {
        startFresh();
        clock_.set(test::FakeClock::local(2024, 3, 15));  // noon
    }
    void cleanup() {
        window_.reset();
        profile_.reset();
    }

    void firstRunBuildsTheDefaultLibrary() {
        create();
        NavPane* nav = window_->nav();
        QCOMPARE(nav->pageCount(), 3);
        QCOMPARE(nav->page(0)->caption(), QStringLiteral("Programs"));
        QCOMPARE(nav->page(2)->caption(), QStringLiteral("Internet"));
        QCOMPARE(nav->page(0)->buttonCount(), 4);
        QCOMPARE(nav->page(0)->button(1)->caption(), QStringLiteral("Games"));
        QCOMPARE(nav->page(0)->button(1)->iconNumber(), 46);
        QCOMPARE(settings().readString("Main", "FirstRun", "?"), std::string("0"));
        QCOMPARE(window_->currentSection(), nav->page(0));
        QCOMPARE(window_->currentFolder(), nav->page(0)->button(0));
        QCOMPARE(window_->currentSectionLocation(), QString::fromStdString(lib() + "Programs/"));
        QCOMPARE(window_->filePane()->directory(),
                 QString::fromStdString(lib() + "Programs/Productivity/"));
        QVERIFY(fs::is_directory(lib() + "Internet/Web Files"));
        // No speed question and no housekeeping on the first run.
        QVERIFY(prompter_.messages.empty());
        QVERIFY(prompter_.questions.empty());
        QCOMPARE(caption(), QStringLiteral("Productivity"));
        QVERIFY(!child<QLineEdit>("edtDescription")->isEnabled());
    }

    void laterRunAsksForTheSpeedAndRunsHousekeeping() {
        standardLibrary();
        IniFile(profile_->path("dlmain.ini")).deleteKey("Download", "Speed");
        // A record whose file is gone and that never had a download date.
        writeRecordKey(gamesInfo(), "gone.zip", rec::kDesc, "lost file");
        touch(lib() + "Programs/Games/here.zip");
        writeRecordKey(gamesInfo(), "here.zip", rec::kDesc, "kept");
        std::vector<int> opened;
        window_ = std::make_unique<TfrmManager>(*session_, prompter_, shell_, clock_);
        QObject::connect(window_.get(), &TfrmManager::optionsRequested,
                         [&](int page) { opened.push_back(page); });
        window_->FormCreate();
        waitLoaded();
        QCOMPARE(prompter_.messages.size(), std::size_t(1));
        QVERIFY(prompter_.messages[0].starts_with("In order for Fetchmoor to accurately provide"));
        QVERIFY(prompter_.messages[0].ends_with("\r\rSelect OK to configure this now."));
        QCOMPARE(opened, std::vector<int>{TfrmPreferences::Download});
        QCOMPARE(recordNames(gamesInfo()), std::vector<std::string>{"here.zip"});
        // The first folder's first file is shown with its record.
        QCOMPARE(window_->filePane()->firstSelectedName(), QStringLiteral("here.zip"));
        QCOMPARE(child<QLineEdit>("edtDescription")->text(), QStringLiteral("kept"));
        QCOMPARE(caption(), QStringLiteral("Games - here.zip"));
    }

    // Many sections (a damaged headers.ini, or a user with thousands) must not
    // freeze the start: the sidebar is built in linear time. The deadline is
    // far above the linear figure (well under a second here) and far below
    // what laying the sidebar out again per section took (71 s for 4,000).
    void manySectionsStartWithoutFreezing() {
        laterRun();
        for (const int count : {1000, 4000}) {
            IniFile(profile_->path("headers.ini")).update([&](IniDocument& doc) {
                doc.removeSection("Main");
                doc.set("Main", "NumHeads", std::to_string(count));
                for (int n = 1; n <= count; ++n) {
                    const std::string header = "Header" + std::to_string(n);
                    doc.set(header, "Name", "S" + std::to_string(n));
                    doc.set(header, "Location", lib() + "S" + std::to_string(n) + "/");
                }
            });
            QElapsedTimer timer;
            timer.start();
            create();
            const qint64 ms = timer.elapsed();
            qInfo("%d sections: library window created in %lld ms", count, ms);
            QCOMPARE(window_->nav()->pageCount(), count);
            QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));
            window_.reset();
        }
    }

    // A count far beyond what the file holds reads only the sections there.
    void aDamagedSectionCountReadsOnlyWhatTheFileHolds() {
        laterRun();
        Catalogue cat;
        cat.appendSection("Programs", lib() + "Programs/");
        cat.appendFolder(1, "Programs", "Games", 46);
        IniFile(profile_->path("headers.ini")).writeString("Main", "NumHeads", "2000000");
        IniFile(profile_->path("Programs.ini")).writeString("Main", "NumCats", "2000000");
        QElapsedTimer timer;
        timer.start();
        create();
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(window_->nav()->pageCount(), 1);
        QCOMPARE(window_->nav()->page(0)->caption(), QStringLiteral("Programs"));
        QCOMPARE(window_->nav()->page(0)->buttonCount(), 1);
        QCOMPARE(cat.sectionNames(), std::vector<std::string>{"Programs"});
    }

    void noSectionsLeavesNothingCurrent() {
        laterRun();
        create();
        QCOMPARE(window_->nav()->pageCount(), 0);
        QVERIFY(!window_->currentSection());
        QVERIFY(!window_->currentFolder());
        QVERIFY(window_->currentSectionLocation().isEmpty());
        auto* fileNew = child<QMenu>("mnuFileNew");
        QMetaObject::invokeMethod(fileNew, "aboutToShow");
        QVERIFY(!child<QAction>("mnuNewFolder")->isEnabled());
        QVERIFY(child<QAction>("mnuNewSection")->isEnabled());
        QVERIFY(!child<QAction>("mnuRenameFolder")->isEnabled());
        QVERIFY(!child<QAction>("mnuDeleteFolder")->isEnabled());
        // The tool bar's New and Delete menus agree.
        QMetaObject::invokeMethod(child<QMenu>("pmNew"), "aboutToShow");
        QVERIFY(!child<QAction>("tbNewFolder")->isEnabled());
        QVERIFY(child<QAction>("tbNewSection")->isEnabled());
        QMetaObject::invokeMethod(child<QMenu>("pmDelete"), "aboutToShow");
        QVERIFY(!child<QAction>("tbDeleteSection")->isEnabled());
        QVERIFY(!child<QAction>("tbDeleteFolder")->isEnabled());
        QVERIFY(prompter_.questions.empty());
    }

    void aSectionWithoutFoldersShowsItsOwnDirectory() {
        standardLibrary();
        touch(lib() + "Empty/loose.txt");
        create();
        NavPage* empty = window_->nav()->page(1);
        window_->NavCaptionPress(empty);
        window_->NavCaptionClick(empty);
        waitLoaded();
        QCOMPARE(window_->currentSection(), empty);
        QCOMPARE(window_->currentSectionLocation(), QString::fromStdString(lib() + "Empty/"));
        QCOMPARE(window_->filePane()->directory(), QString::fromStdString(lib() + "Empty/"));
        QCOMPARE(window_->filePane()->fileCount(), 1);
        QVERIFY(!child<QAction>("mnuRenameFolder")->isEnabled());
        QVERIFY(!child<QAction>("pmButtonRename")->isEnabled());
        QVERIFY(!child<QLineEdit>("edtDescription")->isEnabled());
        // Back to a section with folders: the entries come back.
        window_->NavCaptionClick(window_->nav()->page(0));
        waitLoaded();
        QVERIFY(child<QAction>("mnuRenameFolder")->isEnabled());
    }

    void aFolderWhoseDirectoryIsMissingShowsEmpty() {
        standardLibrary();
        touch(lib() + "Programs/Games/a.zip");
        fs::remove_all(lib() + "Programs/Tools");
        create();
        QCOMPARE(window_->filePane()->fileCount(), 1);
        FolderButton* tools = window_->nav()->page(0)->button(1);
        window_->SimulateFolderPress(tools);
        window_->CatClick();
        waitLoaded();
        QCOMPARE(window_->currentFolder(), tools);
        QCOMPARE(window_->filePane()->fileCount(), 0);
        QVERIFY(!child<QLineEdit>("edtDescription")->isEnabled());
        QCOMPARE(caption(), QStringLiteral("Tools"));
    }

    void droppingAFolderOnAnotherSwapsThem() {
        standardLibrary();
        touch(lib() + "Programs/Games/x.zip");
        writeRecordKey(gamesInfo(), "x.zip", rec::kDesc, "A game");
        create();
        NavPage* page = window_->nav()->page(0);
        FolderButton* games = page->button(0);
        FolderButton* tools = page->button(1);
        window_->FolderDropOnFolder(0, tools);
        QCOMPARE(page->button(0), tools);
        QCOMPARE(page->button(1), games);
        Catalogue cat;
        QCOMPARE(cat.folderNames("Programs"), (std::vector<std::string>{"Tools", "Games"}));
        QCOMPARE(cat.folderIcon("Programs", 1), 1);
        QCOMPARE(cat.folderIcon("Programs", 2), 46);
        QCOMPARE(readRecordKey(gamesInfo(), "x.zip", rec::kDesc, ""), std::string("A game"));
        QVERIFY(fs::is_directory(lib() + "Programs/Games"));

        // On the active page's caption the drop is refused; on another it is
        // a move, handled after the drop has returned.
        std::vector<std::pair<int, int>> moves;
        window_->setMoveFolderHandler([&](int s, int f) { moves.emplace_back(s, f); });
        QVERIFY(!window_->FolderDragOverCaption(page));
        QVERIFY(window_->FolderDragOverCaption(window_->nav()->page(1)));
        window_->FolderDropOnCaption(1, page);
        window_->FolderDropOnCaption(1, window_->nav()->page(1));
        QVERIFY(moves.empty());
        QTRY_COMPARE(moves.size(), std::size_t(1));
        QCOMPARE(moves[0], std::make_pair(2, 2));
    }

    void renamingASectionKeepsItsRecords() {
        standardLibrary();
        touch(lib() + "Programs/Games/x.zip");
        writeRecordKey(gamesInfo(), "x.zip", rec::kDesc, "A game");
        create();
        showActive();
        window_->mnuRenameSectionClick();
        QLineEdit* box = window_->renameBox();
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Programs"));
        box->setText(QStringLiteral("Software"));
        QTest::keyClick(box, Qt::Key_Return);
        waitLoaded();
        QVERIFY(!box->isVisible());
        QCOMPARE(window_->nav()->page(0)->caption(), QStringLiteral("Software"));
        QCOMPARE(window_->currentSectionLocation(), QString::fromStdString(lib() + "Software/"));
        QCOMPARE(window_->filePane()->directory(),
                 QString::fromStdString(lib() + "Software/Games/"));
        QTRY_COMPARE(child<QLineEdit>("edtDescription")->text(), QStringLiteral("A game"));
        QVERIFY(prompter_.messages.empty());
    }

    void aRefusedFolderRenameKeepsTheBoxOpen() {
        standardLibrary();
        create();
        showActive();
        window_->mnuRenameFolderClick();
        QLineEdit* box = window_->renameBox();
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Games"));
        box->setText(QStringLiteral("Tools"));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(
            prompter_.messages,
            std::vector<std::string>{"That folder already exists, please choose another name."});
        QVERIFY(box->isVisible());
        // The same name again closes the box and changes nothing.
        box->setText(QStringLiteral("Games"));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(!box->isVisible());
        QCOMPARE(Catalogue().folderNames("Programs"), (std::vector<std::string>{"Games", "Tools"}));
    }

    void newSectionAndNewFolderDialogs() {
        standardLibrary();
        create();
        TfrmCategory newFolder(prompter_, window_.get());
        TfrmNewSection newSection(prompter_, window_.get());
        // As the program wires them at start-up.
        connect(&newSection, &TfrmNewSection::sectionCreated, &newFolder,
                &TfrmCategory::sectionAppended);
        std::vector<int> selected;
        QObject::connect(window_.get(), &TfrmManager::newFolderCreated,
                         [&](int index) { selected.push_back(index); });

        newFolder.FormShow(0);
        newFolder.show();
        auto* cb = newFolder.findChild<QComboBox*>("cbSection");
        QCOMPARE(cb->count(), 2);
        QCOMPARE(cb->currentText(), QStringLiteral("Programs"));
        auto* icons = newFolder.findChild<QListWidget*>("lvIcon");
        QCOMPARE(icons->count(), 62);
        QCOMPARE(icons->item(61)->text(), QStringLiteral("Icon 62"));
        QCOMPARE(icons->currentRow(), 0);

        // New Section from the New Folder dialog, with a trailing blank.
        newSection.FormShow();
        newSection.findChild<QLineEdit*>("edtName")->setText(QStringLiteral("Music "));
        QCOMPARE(newSection.findChild<QLineEdit*>("edtLocation")->text(),
                 QString::fromStdString(lib() + "Music/"));
        QVERIFY(newSection.cmdOKClick());
        QCOMPARE(Catalogue().sectionName(3), std::string("Music"));
        QVERIFY(fs::is_directory(lib() + "Music"));
        QCOMPARE(window_->nav()->pageCount(), 3);
        QCOMPARE(window_->currentSection(), window_->nav()->page(2));
        QCOMPARE(cb->currentText(), QStringLiteral("Music"));

        // The folder goes into the new section with the chosen icon.
        newFolder.findChild<QLineEdit*>("edtName")->setText(QStringLiteral("Albums"));
        icons->setCurrentRow(7);
        QVERIFY(newFolder.cmdOKClick());
        QCOMPARE(Catalogue().folderNames("Music"), std::vector<std::string>{"Albums"});
        QCOMPARE(Catalogue().folderIcon("Music", 1), 7);
        NavPage* music = window_->nav()->page(2);
        QCOMPARE(music->buttonCount(), 1);
        QCOMPARE(window_->currentFolder(), music->button(0));
        QVERIFY(child<QAction>("mnuRenameFolder")->isEnabled());
        QTRY_COMPARE(selected, std::vector<int>{2});
        QVERIFY(icons->count() == 0);  // emptied when the dialog closes

        // Refusals keep the dialog open.
        newFolder.FormShow(2);
        newFolder.show();
        QVERIFY(!newFolder.cmdOKClick());
        QCOMPARE(prompter_.messages.back(),
                 std::string("That folder already exists under that section, please choose "
                             "another name."));
        QVERIFY(newFolder.isVisible());
        newSection.FormShow();
        newSection.findChild<QLineEdit*>("edtName")->setText(QStringLiteral("Music"));
        QVERIFY(!newSection.cmdOKClick());
        QCOMPARE(prompter_.messages.back(),
                 std::string("That section already exists, please choose another name."));
    }

    void aFileWithoutARecordGetsOneWhenItsFieldIsEntered() {
        standardLibrary();
        touch(lib() + "Programs/Games/new.zip");
        create();
        showActive();
        auto* desc = child<QLineEdit>("edtDescription");
        QCOMPARE(desc->text(), QStringLiteral("Click here to edit"));
        QCOMPARE(child<QLineEdit>("edtSource")->text(), QStringLiteral("Click here to edit"));
        QCOMPARE(child<QPlainTextEdit>("mmoNotes")->toPlainText(),
                 QStringLiteral("Click here to edit"));
        QCOMPARE(child<QLabel>("lblLastOpened")->text(), QStringLiteral("Never"));
        QCOMPARE(child<QLabel>("lblVChecked")->text(), QStringLiteral("Never"));
        QCOMPARE(child<QLabel>("lblDateDownloaded")->text(), QString());
        QVERIFY(!child<QCheckBox>("cbDelete")->isChecked());
        QCOMPARE(child<QLineEdit>("meDelete")->text(), QStringLiteral("30"));
        QVERIFY(recordNames(gamesInfo()).empty());

        desc->setFocus();
        QTRY_VERIFY(desc->hasFocus());
        QCOMPARE(record("new.zip", "Desc"), std::string("Click here to edit"));
        QTRY_COMPARE(desc->text(), QString());  // the highlight empties the placeholder
        QTest::keyClicks(desc, "my file");
        window_->filePane()->setFocus();
        QTRY_COMPARE(record("new.zip", "Desc"), std::string("my file"));
        QCOMPARE(record("new.zip", "DeleteDays"), std::string("30"));
    }

    void severalSelectedFilesAreWrittenTogether() {
        standardLibrary();
        touch(lib() + "Programs/Games/a.zip");
        touch(lib() + "Programs/Games/b.zip");
        writeRecordKey(gamesInfo(), "a.zip", rec::kDesc, "A");
        writeRecordKey(gamesInfo(), "b.zip", rec::kDesc, "B");
        writeRecordKey(gamesInfo(), "b.zip", rec::kSource, "http://b/");
        create();
        showActive();
        auto* desc = child<QLineEdit>("edtDescription");
        QCOMPARE(desc->text(), QStringLiteral("A"));
        select({"a.zip", "b.zip"});
        QCOMPARE(caption(), QStringLiteral("Games - Multiple Files Selected"));
        QCOMPARE(desc->text(), QStringLiteral("A"));
        QCOMPARE(record("b.zip", "Desc"), std::string("B"));  // nothing saved yet

        QTest::mouseClick(child<QLabel>("Label1"), Qt::LeftButton);
        QCOMPARE(record("a.zip", "Desc"), std::string("A"));
        QCOMPARE(record("b.zip", "Desc"), std::string("A"));
        QCOMPARE(record("b.zip", "Source"), std::string("Click here to edit"));

        writeRecordKey(gamesInfo(), "b.zip", rec::kSource, "http://b/");
        desc->setFocus();
        QTRY_VERIFY(desc->hasFocus());
        desc->selectAll();
        QTest::keyClicks(desc, "C");
        QTest::keyClick(desc, Qt::Key_Return);
        QCOMPARE(record("a.zip", "Desc"), std::string("C"));
        QCOMPARE(record("b.zip", "Desc"), std::string("C"));
        QCOMPARE(record("b.zip", "Source"), std::string("http://b/"));
    }

    void escapeTakesBackTheTypingAndSavesThat() {
        standardLibrary();
        touch(lib() + "Programs/Games/a.zip");
        writeRecordKey(gamesInfo(), "a.zip", rec::kDesc, "Old");
        create();
        showActive();
        auto* desc = child<QLineEdit>("edtDescription");
        desc->setFocus();
        QTRY_VERIFY(desc->hasFocus());
        desc->end(false);
        QTest::keyClicks(desc, "XYZ");
        QCOMPARE(desc->text(), QStringLiteral("OldXYZ"));
        QTest::keyClick(desc, Qt::Key_Escape);
        QCOMPARE(desc->text(), QStringLiteral("Old"));
        QTRY_VERIFY(!desc->hasFocus());
        QCOMPARE(record("a.zip", "Desc"), std::string("Old"));
    }

    void daysFieldAndDueForDeletion() {
        standardLibrary();
        touch(lib() + "Programs/Games/a.zip");
        touch(lib() + "Programs/Games/b.zip");
        auto due = [&](const char* file, long age) {
            writeRecordKey(gamesInfo(), file, rec::kDelete, "1");
            writeRecordKey(gamesInfo(), file, rec::kDeleteDays, "10");
            writeRecordKey(gamesInfo(), file, rec::kDateDownloaded, daysAgo(age));
        };
        due("a.zip", 4);
        create();
        // Written after the start, so the housekeeping scan does not offer it.
        due("b.zip", 12);
        showActive();
        auto* days = child<QLineEdit>("meDelete");
        auto* dueLabel = child<QLabel>("lblDeletion");
        QCOMPARE(days->text(), QStringLiteral("6"));
        QVERIFY(!dueLabel->isVisibleTo(window_.get()));
        select({"b.zip"});
        QCOMPARE(days->text(), QStringLiteral("00"));
        QVERIFY(dueLabel->isVisibleTo(window_.get()));
        // Leaving a.zip saved its countdown from today with the same due day.
        QCOMPARE(record("a.zip", "AlterDeleteOn"), daysAgo(0));
        QCOMPARE(record("a.zip", "DeleteDays"), std::string("6"));
        select({"a.zip"});
        QCOMPARE(days->text(), QStringLiteral("6"));
        QVERIFY(!dueLabel->isVisibleTo(window_.get()));
        // The mask takes three places of digits or signs.
        days->setFocus();
        QTRY_VERIFY(days->hasFocus());
        days->selectAll();
        QTest::keyClicks(days, "12a45");
        QCOMPARE(days->text(), QStringLiteral("124"));
    }

    void notesAreLimitedAndStoredWithSeparators() {
        standardLibrary();
        touch(lib() + "Programs/Games/a.zip");
        writeRecordKey(gamesInfo(), "a.zip", rec::kNotes, "one\xFFtwo\xFF");
        create();
        showActive();
        auto* notes = child<QPlainTextEdit>("mmoNotes");
        QCOMPARE(notes->toPlainText(), QStringLiteral("one\ntwo"));
        notes->setFocus();
        QTRY_VERIFY(notes->hasFocus());
        notes->setPlainText(QString(438, QLatin1Char('n')));
        notes->moveCursor(QTextCursor::End);
        QTest::keyClick(notes, Qt::Key_Return);
        QTest::keyClicks(notes, "xyz");
        QCOMPARE(notes->toPlainText().size(), 440);
        QVERIFY(notes->toPlainText().endsWith(QStringLiteral("\nx")));
        window_->filePane()->setFocus();
        QTRY_COMPARE(record("a.zip", "Notes"), std::string(438, 'n') + "\xFFx");
    }

    void sourceShowsAsALinkOnlyForTheKnownBeginnings() {
        standardLibrary();
        touch(lib() + "Programs/Games/a.zip");
        create();
        auto* source = child<QLineEdit>("edtSource");
        source->setText(QStringLiteral("www.example.org/a.zip"));
        QVERIFY(source->font().underline());
        QCOMPARE(source->contextMenuPolicy(), Qt::CustomContextMenu);
        source->setText(QStringLiteral("HTTP://example.org/a.zip"));
        QVERIFY(!source->font().underline());
        QCOMPARE(source->contextMenuPolicy(), Qt::NoContextMenu);
    }

    void refreshKeepsTheSelection() {
        standardLibrary();
        for (const char* f : {"a.zip", "b.zip", "c.zip"})
            touch(lib() + "Programs/Games/" + f);
        create();
        window_->filePane()->setAutoRefresh(false);
        select({"b.zip"});
        touch(lib() + "Programs/Games/0first.zip");
        window_->mnuRefreshClick();
        waitLoaded();
        QCOMPARE(window_->filePane()->fileCount(), 4);
        QCOMPARE(window_->filePane()->selectedNames(), QStringList{"b.zip"});
        fs::remove(lib() + "Programs/Games/b.zip");
        window_->mnuRefreshClick();
        waitLoaded();
        QCOMPARE(window_->filePane()->selectedNames(), QStringList{"0first.zip"});
    }

    // An automatic deletion removes the file and erases its record while the
    // panel still shows it; leaving the panel must not write the record back.
    void aFileDeletedMeanwhileGetsNoRecordBack() {
        standardLibrary();
        for (const char* f : {"a.zip", "b.zip"})
            touch(lib() + "Programs/Games/" + f);
        writeRecordKey(gamesInfo(), "a.zip", rec::kDesc, "A");
        writeRecordKey(gamesInfo(), "b.zip", rec::kDesc, "B");
        create();
        showActive();
        window_->filePane()->setAutoRefresh(false);
        QCOMPARE(child<QLineEdit>("edtDescription")->text(), QStringLiteral("A"));

        fs::remove(lib() + "Programs/Games/a.zip");
        eraseRecord(gamesInfo(), "a.zip");
        QTest::mouseClick(child<QLabel>("Label1"), Qt::LeftButton);  // writes the panel
        select({"b.zip"});
        QCOMPARE(recordNames(gamesInfo()), std::vector<std::string>{"b.zip"});
        QCOMPARE(record("b.zip", "Desc"), std::string("B"));

        // With the file back, the panel writes as before.
        touch(lib() + "Programs/Games/a.zip");
        select({"a.zip"});
        QTest::mouseClick(child<QLabel>("Label1"), Qt::LeftButton);
        QCOMPARE(record("a.zip", "Desc"), std::string("Click here to edit"));
    }

    // A link dragged from a browser onto the window asks for its download;
    // the menu and the tool bar ask for New Download and the Downloads window.
    void linksAndDownloadCommandsLeaveAsRequests() {
        standardLibrary();
        create();
        showActive();
        QSignalSpy dropped(window_.get(), &TfrmManager::addressDropped);
        QSignalSpy newDownload(window_.get(), &TfrmManager::newDownloadRequested);
        QSignalSpy downloads(window_.get(), &TfrmManager::downloadsRequested);
        QMimeData link;
        link.setText(QStringLiteral("https://example.org/setup.exe"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_.get(), &drop);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped[0][0].toString(), QStringLiteral("https://example.org/setup.exe"));
        // Words are not an address.
        link.setText(QStringLiteral("not a link"));
        QDragEnterEvent words(QPoint(5, 5), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_.get(), &words);
        QVERIFY(!words.isAccepted());

        child<QAction>("mnuNewDownload")->trigger();
        child<QToolButton>("tbNewDownload")->click();
        child<QAction>("mnuDownloads")->trigger();
        QCOMPARE(newDownload.size(), 2);
        QCOMPARE(downloads.size(), 1);
    }
};

QTEST_MAIN(TfrmManagerTest)
#include "tfrm_manager_test.moc"
