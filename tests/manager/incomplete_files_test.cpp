// Partial downloads in the library window: the file pane's emblem and type,
// the information panel's line and its Resume button, and both following a
// mark written while the folder is shown; and the panel's note of the
// checksum a download was checked against.
#include <QAbstractItemModel>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "library/catalogue.h"
#include "library/records.h"
#include "manager/file_pane.h"
#include "manager/tfrm_manager.h"
#include "manager_window_fixture.h"

using namespace fm;

// Each slot gets a fresh profile from init() and builds the window itself through create(), so
// marks written before create() test the first load and marks written after it test how the window
// follows changes while the folder is shown.
class IncompleteFilesTest : public QObject, protected test::ManagerWindowFixture {
    Q_OBJECT

  private:
    // A later start with Programs/{Games,Tools}; Games is shown first.
    void standardLibrary() {
        settings().writeString("Main", "FirstRun", "0");
        settings().writeString("Download", "Speed", "28800");
        Catalogue cat;
        // Section numbers count from 1 in append order. The last argument of appendFolder is the
        // folder's icon number. Games is appended first, so it is button 0 of page 0 and the
        // folder shown at start; Tools is button 1.
        cat.appendSection("Programs", lib() + "Programs/");
        cat.appendFolder(1, "Programs", "Games", 46);
        cat.appendFolder(1, "Programs", "Tools", 1);
    }
    // A new Catalogue is built on each call. The returned path is the info file that
    // writeRecordKey, markIncomplete and clearIncomplete edit, and that the window reads.
    std::string gamesInfo() const { return Catalogue().folderInfoFile("Programs", "Games"); }
    std::string games() const { return lib() + "Programs/Games/"; }
    // A negative row means the name is not listed. markedInPane checks for that first, so a
    // missing file reads as not marked instead of indexing the model out of range.
    int rowOf(const char* name) const { return window_->filePane()->model()->rowOf(name); }
    bool markedInPane(const char* name) const {
        const int row = rowOf(name);
        return row >= 0 && window_->filePane()->model()->entry(row).incomplete;
    }
    QString typeShown(const char* name) const {
        FileListModel* m = window_->filePane()->model();
        return m->data(m->index(rowOf(name), FileListModel::Type), Qt::DisplayRole).toString();
    }
    QWidget* resume() const { return child<QPushButton>("cmdResume"); }
    // The checksum line as shown; empty when hidden.
    QString checksumLine() const {
        // isVisibleTo(window) asks whether the panel itself hides the label, whatever the window's
        // own state, so a hidden line reads as empty text even if it still holds stale text.
        QLabel* line = child<QLabel>("lblChecksum");
        return line->isVisibleTo(window_.get()) ? line->text() : QString();
    }
    QString incompleteLine() const {
        QLabel* line = child<QLabel>("lblIncomplete");
        return line->isVisibleTo(window_.get()) ? line->text() : QString();
    }

  private slots:
    void init() {
        startFresh();
        // The fake clock is fixed before the library is written, so any time the window stamps
        // comes from it; the checksum slot expects its verified time to come from clock_.now().
        clock_.set(test::FakeClock::local(2024, 3, 15));
        standardLibrary();
    }
    void cleanup() {
        // The window goes before the profile because it still reads the profile's files while it
        // is destroyed.
        window_.reset();
        profile_.reset();
    }

    // Marks are written as "done/total" in bytes. They are shown in units of 1024, with one
    // decimal that is dropped when it is zero. For example, 19293798 / 1048576 = 18.4 MB and
    // 209715200 / 1048576 = 200 MB. A "?" total stays "?", and text that is not two numbers gives
    // "? of ?".
    void partialFilesShowInThePaneAndThePanel() {
        const struct {
            const char* file;
            const char* mark;  // nullptr: complete
            QString line;      // the panel's line; empty: none shown
        } cases[] = {
            {"done.zip", nullptr, {}},
            {"half.iso", "19293798/209715200", "Incomplete: 18.4 MB of 200 MB"},
            {"stream.bin", "19293798/?", "Incomplete: 18.4 MB of ?"},
            {"garbled.bin", "most of it", "Incomplete: ? of ?"},
        };
        // Every file gets a description record; only files with a mark also get rec::kIncomplete.
        // This way "done.zip" has a record but no mark, and stays complete.
        for (const auto& c : cases) {
            touch(games() + c.file);
            writeRecordKey(gamesInfo(), c.file, rec::kDesc, c.file);
            if (c.mark)
                writeRecordKey(gamesInfo(), c.file, rec::kIncomplete, c.mark);
        }
        create();
        window_->show();
        waitLoaded();
        // The spy is set up before any click. takeFirst empties it on each pass, so size() == 1
        // means each click on Resume emits exactly once, with section, folder and file name.
        QSignalSpy resumed(window_.get(), &TfrmManager::resumeIncompleteRequested);
        for (const auto& c : cases) {
            const QByteArray label = c.file;
            QVERIFY2(rowOf(c.file) >= 0, label);
            QCOMPARE(markedInPane(c.file), c.mark != nullptr);
            QCOMPARE(typeShown(c.file) == QStringLiteral("Incomplete"), c.mark != nullptr);
            // One file is selected at a time, so the panel's line and Resume button belong to that
            // file alone.
            select({c.file});
            QCOMPARE(incompleteLine(), c.line);
            QCOMPARE(resume()->isVisibleTo(window_.get()), c.mark != nullptr);
            if (c.mark) {
                QTest::mouseClick(resume(), Qt::LeftButton);
                QCOMPARE(resumed.size(), 1);
                QCOMPARE(resumed.takeFirst(),
                         (QVariantList{QStringLiteral("Programs"), QStringLiteral("Games"),
                                       QString::fromLatin1(c.file)}));
            }
        }
        // Several files: nothing to resume, even with a partial one among them.
        select({"half.iso", "done.zip"});
        // With two files selected, Resume and the line are hidden even though half.iso is partial.
        QVERIFY(!resume()->isVisibleTo(window_.get()));
        QCOMPARE(incompleteLine(), QString());
    }

    void theEmblemIsPaintedAtEverySize() {
        touch(games() + "plain.iso");
        touch(games() + "partial.iso");
        // {1, 2} is done and total, as in the other slots.
        markIncomplete(gamesInfo(), "partial.iso", {1, 2});
        create();
        FileListModel* m = window_->filePane()->model();
        auto icon = [&](const char* name) {
            return m->data(m->index(rowOf(name), FileListModel::Name), Qt::DecorationRole)
                .value<QIcon>();
        };
        for (int side : {16, 32, 48}) {
            for (qreal scale : {1.0, 2.0}) {
                const QImage plain = icon("plain.iso").pixmap(QSize(side, side), scale).toImage();
                const QImage partial =
                    icon("partial.iso").pixmap(QSize(side, side), scale).toImage();
                // Device pixels: a side of 16 at scale 2 gives a 32 by 32 image, which must be
                // exactly that size.
                const int px = qRound(side * scale);
                QCOMPARE(partial.size(), QSize(px, px));
                // Inside the emblem's disc at the lower right, left of its
                // pause bars: amber. The upper left is the file's own picture.
                const qreal d = px * 0.58;
                // The emblem is taken as a disc 0.58 of the side across, in the lower right. For
                // px = 32: d = 18.56, the centre is at 22.72, and the sample point is (int(22.72 -
                // 5.568), 22) = (17, 22), left of the centre where the pause bars are not.
                const QPointF centre(px - d / 2, px - d / 2);
                const QColor amber =
                    partial.pixelColor(QPoint(int(centre.x() - 0.30 * d), int(centre.y())));
                // The colour is checked by ranges rather than one exact value, so smoothing at any
                // size still passes: strong red, little blue, nearly opaque.
                QVERIFY2(amber.red() > 180 && amber.blue() < 80 && amber.alpha() > 200,
                         qPrintable(QString("side %1 scale %2: %3")
                                        .arg(side)
                                        .arg(scale)
                                        .arg(amber.name(QColor::HexArgb))));
                // If the plain file has no icon picture, there is nothing to compare. Otherwise
                // the emblem must leave the upper-left pixel of the file's own picture unchanged.
                if (!plain.isNull())
                    QCOMPARE(partial.pixelColor(1, 1), plain.pixelColor(1, 1));
            }
        }
    }

    void aMarkWrittenWhileShownFollowsWithoutAReselection() {
        touch(games() + "game.zip");
        writeRecordKey(gamesInfo(), "game.zip", rec::kDesc, "a game");
        create();
        window_->show();
        waitLoaded();
        select({"game.zip"});
        QVERIFY(!markedInPane("game.zip"));

        // The downloads list marks the file (names match without regard to case).
        markIncomplete(gamesInfo(), "GAME.zip", {2048, 4096});
        // The mark is written to the info file only. The pane must notice the change by itself, so
        // the check polls for up to 10 s rather than checking once.
        QTRY_VERIFY_WITH_TIMEOUT(markedInPane("game.zip"), 10000);
        // 2048 / 1024 = 2 KB and 4096 / 1024 = 4 KB. The mark was written as "GAME.zip", yet it
        // reaches the row of "game.zip".
        QTRY_COMPARE(incompleteLine(), QStringLiteral("Incomplete: 2 KB of 4 KB"));
        // Picking up the mark must not reset the selection.
        QCOMPARE(window_->filePane()->selectedNames(), QStringList{"game.zip"});

        // A description typed meanwhile is not taken back by the next mark.
        auto* desc = child<QLineEdit>("edtDescription");
        // The description is changed in the field but not saved. Clearing the mark reloads the
        // record, and that reload must leave the edited field alone.
        desc->setText("typed, not saved yet");
        clearIncomplete(gamesInfo(), "game.zip");
        QTRY_VERIFY_WITH_TIMEOUT(!markedInPane("game.zip"), 10000);
        QTRY_COMPARE(incompleteLine(), QString());
        QCOMPARE(desc->text(), QStringLiteral("typed, not saved yet"));
    }

    // The panel says what a file was checked against and when it matched, in full at the
    // window's size, and follows the check the downloads list writes while the file is shown.
    void theChecksumLineSaysWhetherTheFileMatched() {
        // The prefix before the colon names the algorithm: "sha256" is shown as "SHA-256" and
        // "md5" as "MD5". An unknown prefix such as "crc:1234" is shown as written. The verified
        // time follows "verified" as stored, and a checksum without a verified time reads "not
        // verified".
        const std::string sha = "sha256:" + std::string(64, 'a');
        const struct {
            const char* file;
            std::string checksum;  // "": none
            std::string verified;  // "": none
            QString line;
        } cases[] = {
            {"plain.zip", "", "", {}},
            {"checked.iso", sha, "03/15/24 09:41", "SHA-256 verified 03/15/24 09:41"},
            {"differs.iso", "md5:" + std::string(32, '0'), "", "MD5 not verified"},
            {"odd.bin", "crc:1234", "", "crc:1234 not verified"},
        };
        for (const auto& c : cases) {
            touch(games() + c.file);
            writeRecordKey(gamesInfo(), c.file, rec::kDesc, c.file);
            // Keys are written only when non-empty, so plain.zip has no checksum key at all rather
            // than an empty one.
            if (!c.checksum.empty())
                writeRecordKey(gamesInfo(), c.file, rec::kChecksum, c.checksum);
            if (!c.verified.empty())
                writeRecordKey(gamesInfo(), c.file, rec::kVerified, c.verified);
        }
        create();
        window_->show();
        waitLoaded();
        for (const auto& c : cases) {
            select({c.file});
            QCOMPARE(checksumLine(), c.line);
            // The caption label and the line appear and disappear together.
            QCOMPARE(child<QLabel>("lblChecksumCaption")->isVisibleTo(window_.get()),
                     !c.line.isEmpty());
            if (!c.line.isEmpty()) {
                // Not cut: the label has the room its text needs.
                QLabel* line = child<QLabel>("lblChecksum");
                // The label is polled because its width can settle after the layout runs. A width
                // below sizeHint would mean the text is cut at the window's size.
                QTRY_VERIFY2(
                    line->width() >= line->sizeHint().width(),
                    qPrintable(
                        QString("%1 < %2").arg(line->width()).arg(line->sizeHint().width())));
                // The tooltip holds the full stored checksum, including the digest that the line
                // leaves out.
                QVERIFY(line->toolTip().contains(QString::fromStdString(c.checksum)));
            }
        }
        // Saving a picture only happens when FM_PANEL_PICTURE names a path, and it does not affect
        // the outcome.
        if (!qEnvironmentVariableIsEmpty("FM_PANEL_PICTURE")) {
            select({"checked.iso"});
            window_->grab().save(qEnvironmentVariable("FM_PANEL_PICTURE"));
        }

        // A file marked incomplete and not verified; then its download completes and matches.
        select({"differs.iso"});
        // Even a mark with done equal to total, 100 of 100, shows the incomplete line.
        markIncomplete(gamesInfo(), "differs.iso", {100, 100});
        QTRY_VERIFY(!incompleteLine().isEmpty());
        QCOMPARE(checksumLine(), QStringLiteral("MD5 not verified"));
        // A new check with the SHA-256 sum is stored at the fake clock's time. After the mark is
        // cleared, the shown file's line must switch from "MD5 not verified" to the new result
        // without a reselection.
        saveChecksumCheck(gamesInfo(), "differs.iso", sha, clock_.now());
        clearIncomplete(gamesInfo(), "differs.iso");
        QTRY_COMPARE_WITH_TIMEOUT(checksumLine(), QStringLiteral("SHA-256 verified 03/15/24 12:00"),
                                  10000);
        QCOMPARE(incompleteLine(), QString());

        // A file without a checksum: no line.
        select({"plain.zip"});
        QCOMPARE(checksumLine(), QString());
    }

    // Tools has no info file until the first mark is written, so the window must pick up a file
    // that did not exist when the folder was shown.
    void aFolderWithoutInfoFileYetPicksUpItsFirstMark() {
        touch(lib() + "Programs/Tools/new.bin");
        create();
        window_->show();
        waitLoaded();
        // A press followed by CatClick is the same path a user's click on the Tools button takes.
        window_->SimulateFolderPress(window_->nav()->page(0)->button(1));
        window_->CatClick();
        waitLoaded();
        QCOMPARE(window_->filePane()->fileName(0), QStringLiteral("new.bin"));
        const std::string tools = Catalogue().folderInfoFile("Programs", "Tools");
        // Checks that no info file exists yet, before markIncomplete creates it.
        QVERIFY(!IniFile(tools).exists());
        markIncomplete(tools, "new.bin", {0, -1});
        QTRY_VERIFY_WITH_TIMEOUT(markedInPane("new.bin"), 10000);
    }
};

QTEST_MAIN(IncompleteFilesTest)
#include "incomplete_files_test.moc"
