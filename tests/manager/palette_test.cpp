// The library window in a light and a dark palette: every text it paints
// keeps a readable contrast, the Source link included. With
// FM_SCREENSHOT_DIR set, the windows are also saved there as pictures
// (docs/screenshots/library-palette-light.png and -dark.png).
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "library/catalogue.h"
#include "library/records.h"
#include "manager_window_fixture.h"
#include "platform/palette_colours.h"
#include "settings/tfrm_progress.h"
#include "support/dark_palette.h"

namespace fm {

namespace {

using fm::test::darkPalette;

// Pixels of `image` that read against `background` at `minimum` or more.
int readablePixels(const QImage& image, const QColor& background, double minimum) {
    int n = 0;
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (colours::contrast(QColor(img.pixel(x, y)), background) >= minimum)
                ++n;
    return n;
}

}  // namespace

class PaletteTest : public QObject, public test::ManagerWindowFixture {
    Q_OBJECT

    QPalette original_;

  private slots:
    void initTestCase() {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        original_ = QApplication::palette();
    }
    void init() {
        startFresh();
        clock_.set(test::FakeClock::local(2024, 3, 15));
        settings().writeString("Main", "FirstRun", "0");
        settings().writeString("Download", "Speed", "28800");
        Catalogue cat;
        cat.appendSection("Programs", lib() + "Programs/");
        cat.appendFolder(1, "Programs", "Games", 46);
        touch(lib() + "Programs/Games/app.zip");
        const std::string info = Catalogue().folderInfoFile("Programs", "Games");
        writeRecordKey(info, "app.zip", rec::kDesc, "An application");
        writeRecordKey(info, "app.zip", rec::kSource, "https://example.org/dl/app.zip");
    }
    void cleanup() {
        window_.reset();
        profile_.reset();
        QApplication::setPalette(original_);
    }

    void textsReadInLightAndDarkPalettes_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QString>("name");
        QTest::newRow("light") << QApplication::style()->standardPalette() << QString("light");
        QTest::newRow("dark") << darkPalette() << QString("dark");
        // A dark theme that leaves the link colour at Qt's blue.
        QPalette blueLink = darkPalette();
        blueLink.setColor(QPalette::Link, QColor(0, 0, 0xff));
        QTest::newRow("dark, blue link") << blueLink << QString();
    }
    void textsReadInLightAndDarkPalettes() {
        QFETCH(QPalette, palette);
        QFETCH(QString, name);
        QApplication::setPalette(palette);
        create();
        window_->resize(900, 600);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        select({"app.zip"});
        auto* source = child<QLineEdit>("edtSource");
        QTRY_COMPARE(source->text(), QStringLiteral("https://example.org/dl/app.zip"));
        QVERIFY(source->font().underline());

        // The link: the palette's colour where it reads, and painted so.
        const QColor base = source->palette().color(QPalette::Base);
        const QColor link = source->palette().color(QPalette::Text);
        QVERIFY2(colours::contrast(link, base) >= 4.5,
                 qPrintable(link.name() + " on " + base.name()));
        if (colours::contrast(palette.color(QPalette::Link), base) >= 4.5)
            QCOMPARE(link, palette.color(QPalette::Link));
        QVERIFY(readablePixels(source->grab().toImage(), base, 4.5) > 20);

        // Every label and check box of the window against its background.
        for (QWidget* w : window_->findChildren<QWidget*>()) {
            if (!qobject_cast<QLabel*>(w) && !qobject_cast<QCheckBox*>(w))
                continue;
            const QPalette& p = w->palette();
            const double c =
                colours::contrast(p.color(QPalette::WindowText), p.color(QPalette::Window));
            QVERIFY2(c >= 4.5, qPrintable(w->objectName() + ": " + QString::number(c, 'f', 2)));
        }

        TfrmProgress progress;
        auto* count = progress.findChild<QLabel*>(QStringLiteral("lblProgress"));
        QVERIFY(count);
        QVERIFY(colours::contrast(count->palette().color(QPalette::WindowText),
                                  count->palette().color(QPalette::Window)) >= 4.5);

        const QByteArray dir = qgetenv("FM_SCREENSHOT_DIR");
        if (!dir.isEmpty() && !name.isEmpty())
            QVERIFY(window_->grab().save(QString::fromLocal8Bit(dir) + "/library-palette-" + name +
                                         ".png"));
    }

    void contrastFollowsTheWcagFormula() {
        QCOMPARE(qRound(colours::contrast(Qt::black, Qt::white) * 10), 210);
        QCOMPARE(colours::contrast(Qt::red, Qt::red), 1.0);
        // Qt's blue on a dark field: the fault this guards against.
        QVERIFY(colours::contrast(QColor(0, 0, 0xff), QColor(0x2d, 0x2d, 0x30)) < 2.5);
        const QColor fixed = colours::readableOn(QColor(0, 0, 0xff), QColor(0x2d, 0x2d, 0x30));
        QVERIFY(colours::contrast(fixed, QColor(0x2d, 0x2d, 0x30)) >= 4.5);
        QVERIFY(fixed.blue() > fixed.red());  // still a blue
        QCOMPARE(colours::readableOn(Qt::black, Qt::white), QColor(Qt::black));
        QCOMPARE(colours::textOn(QColor(0x18, 0x18, 0x1a)), QColor(Qt::white));
        QCOMPARE(colours::textOn(QColor(0xa0, 0xa0, 0xa0)), QColor(Qt::black));
    }
};

}  // namespace fm

QTEST_MAIN(fm::PaletteTest)
#include "palette_test.moc"
