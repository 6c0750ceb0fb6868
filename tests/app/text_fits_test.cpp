// Every label and check box of the dialogs shows its whole text: after
// layout, at 96 dpi in the test font, the text's width (QFontMetrics) fits
// the widget and every widget around it. Each page of a paged dialog is
// measured while it shows. With FM_SCREENSHOT_DIR set, the download dialog's
// pages and the Options tabs are also saved there as pictures, named with
// the device pixel ratio (run with QT_SCALE_FACTOR=2 for the 2x ones).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "app/tfrm_about.h"
#include "download/tfrm_asker.h"
#include "library/tfrm_category.h"
#include "library/tfrm_delete.h"
#include "library/tfrm_new_section.h"
#include "library/tfrm_section_props.h"
#include "ui/text_room.h"
#include "report/tfrm_print.h"
#include "settings/tfrm_config.h"
#include "settings/tfrm_preferences.h"
#include "settings/tfrm_progress.h"
#include "support/fake_shell.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

using dialogs::shownText;

int widestLine(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// Where the text of `w` is drawn, in its own coordinates, and whether it is
// cut already inside the widget.
struct TextExtent {
    QRect rect;
    bool cut = false;
    int need = 0;
};

std::optional<TextExtent> extentOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText ||
            (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
            return std::nullopt;
        const QRect inner =
            l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        if (l->wordWrap()) {
            const int h = l->heightForWidth(l->width());
            return TextExtent{inner, h > l->height(), h};
        }
        const QString text = l->buddy() ? shownText(l->text()) : l->text();
        const int need = widestLine(l->fontMetrics(), text) + std::max(0, l->indent());
        QRect r = inner;
        if (l->alignment() & Qt::AlignRight)
            r.setLeft(inner.right() - need + 1);
        else if (l->alignment() & Qt::AlignHCenter)
            r.setLeft(inner.center().x() - need / 2);
        r.setWidth(need);
        return TextExtent{r, need > inner.width(), need};
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* b = static_cast<QAbstractButton*>(w);
        if (b->text().trimmed().isEmpty())
            return std::nullopt;
        // Indicator, spacing and the text's width, as the style lays them out.
        const int need = b->sizeHint().width();
        return TextExtent{QRect(0, 0, need, b->height()), need > b->width(), need};
    }
    return std::nullopt;
}

// Every text widget of `root` shown now whose text is cut, by itself or by
// a widget around it.
QStringList clippedTexts(QWidget* root) {
    QStringList clipped;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->width() <= 0)
            continue;
        const std::optional<TextExtent> e = extentOf(w);
        if (!e)
            continue;
        QString why;
        if (e->cut)
            why = QStringLiteral("needs %1, has %2").arg(e->need).arg(w->width());
        for (QWidget* p = w->parentWidget(); why.isEmpty() && p && p != root->parentWidget();
             p = p->parentWidget()) {
            if (qobject_cast<QScrollArea*>(p) ||
                p->objectName() == QLatin1String("qt_scrollarea_viewport"))
                break;  // scrolled content is not cut, it scrolls
            const QRect inParent(w->mapTo(p, e->rect.topLeft()), e->rect.size());
            if (inParent.right() >= p->width() + 1 || inParent.left() < -1)
                why =
                    QStringLiteral("cut by %1 (%2 wide) at %3..%4")
                        .arg(p->objectName().isEmpty() ? QLatin1String(p->metaObject()->className())
                                                       : p->objectName())
                        .arg(p->width())
                        .arg(inParent.left())
                        .arg(inParent.right());
        }
        if (!why.isEmpty()) {
            const QString text = qobject_cast<QLabel*>(w)
                                     ? static_cast<QLabel*>(w)->text()
                                     : static_cast<QAbstractButton*>(w)->text();
            clipped << QStringLiteral("%1 \"%2\": %3").arg(w->objectName(), text, why);
        }
    }
    return clipped;
}

void save(QWidget* w, const QString& name) {
    const QByteArray dir = qgetenv("FM_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    const QString ratio = QString::number(qRound(w->devicePixelRatioF())) + QLatin1Char('x');
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QLatin1Char('-') +
                   ratio + QStringLiteral(".png"));
}

}  // namespace

class TextFitsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempProfile> profile_;
    test::ScriptedPrompter prompter_;
    test::FakeShell shell_;
    test::FakeClock clock_;

    // Shows `dialog` and measures every page `pages` can show (none: once).
    void measure(QDialog* dialog, const char* name, int pages,
                 const std::function<void(int)>& showPage = {}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QStringList all;
        for (int page = 0; page < std::max(1, pages); ++page) {
            if (showPage)
                showPage(page);
            QCoreApplication::processEvents();
            for (const QString& c : clippedTexts(dialog))
                all << QStringLiteral("%1 page %2: %3")
                           .arg(QLatin1String(name))
                           .arg(page + 1)
                           .arg(c);
            save(dialog, QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(page + 1));
        }
        dialog->hide();
        QVERIFY2(all.isEmpty(), qPrintable(QLatin1Char('\n') + all.join(QLatin1Char('\n'))));
    }

  private slots:
    void initTestCase() {
        // The measure is taken at 96 dpi.
        QCOMPARE(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()), 96);
    }
    void init() { profile_ = std::make_unique<test::TempProfile>(); }
    void cleanup() { profile_.reset(); }

    void downloadDialog() {
        TfrmAsker dialog(prompter_, shell_, clock_);
        auto* pages = dialog.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        QVERIFY(pages);
        measure(&dialog, "download", pages->count(), [&](int i) { pages->setCurrentIndex(i); });
        // The statistics with values as a download shows them.
        dialog.show();
        pages->setCurrentIndex(0);
        for (const char* name : {"lblFileSize", "lbldlbytes", "lblAverage", "lblSpeed"})
            if (auto* l = dialog.findChild<QLabel*>(QLatin1String(name)))
                l->setText(QStringLiteral("209715200 bytes"));
        QCoreApplication::processEvents();
        const QStringList stats = clippedTexts(&dialog);
        QVERIFY2(stats.isEmpty(), qPrintable(stats.join(QLatin1Char('\n'))));
    }

    void options() {
        TfrmPreferences dialog(prompter_);
        auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabctrlOptions"));
        QVERIFY(tabs);
        measure(&dialog, "options", tabs->count(), [&](int i) { tabs->setCurrentIndex(i); });
    }

    void wizard() {
        TfrmConfig dialog(prompter_);
        auto* pages = dialog.findChild<QStackedWidget*>(QStringLiteral("EPWizard1"));
        QVERIFY(pages);
        measure(&dialog, "wizard", pages->count(), [&](int i) { pages->setCurrentIndex(i); });
    }

    void smallDialogs() {
        TfrmCategory folder(prompter_, nullptr);
        measure(&folder, "new-folder", 1);
        TfrmNewSection section(prompter_, nullptr);
        measure(&section, "new-section", 1);
        TfrmDelete del;
        measure(&del, "confirm-delete", 1);
        TfrmSectionProps props;
        measure(&props, "properties", 1);
        TfrmPrint report(prompter_);
        measure(&report, "report", 2, [&](int i) { report.prepare(i == 0); });
        TfrmAbout about;
        measure(&about, "about", 1);
        TfrmProgress progress;
        measure(&progress, "progress", 1);
    }
};

}  // namespace fm

QTEST_MAIN(fm::TextFitsTest)
#include "text_fits_test.moc"
