/*
 * Widens labels, check boxes and radio buttons whose one-line text is wider than the widget, for
 * dialogs placed by coordinates. giveTextRoom scans every descendant of top that no layout manages
 * and asks neededWidth for the text's width. It calls grow for each shortfall. grow widens the
 * widget and shifts siblings in the same vertical band that lie to its right. It then grows the
 * parent, recursing upward while the parent's original right-hand slack no longer fits, and routes
 * tab pages through their tab widget. Widgets at top, or without a parent, simply get wider, and
 * fixed widths stay fixed.
 */
#include "ui/text_room.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocument>
#include <algorithm>

namespace fm::dialogs {

QString shownText(QString text) {
    // The \x01 placeholder protects escaped ampersands while single markers are removed. For
    // example, "Save &&&As" becomes "\x01&As", then "\x01As", then "&As".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

namespace {

// The width the widget's text needs; 0 for widgets without a one-line text.
int neededWidth(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
        // Wrapping and rich-text labels have no single-line width to measure and count as 0.
        if (l->wordWrap() || l->text().isEmpty() || l->textFormat() == Qt::RichText ||
            (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
            return 0;
        // Only a label with a buddy treats & as a mnemonic; otherwise the text is measured as
        // stored.
        const QString text = l->buddy() ? shownText(l->text()) : l->text();
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, l->fontMetrics().horizontalAdvance(line));
        const QMargins m = l->contentsMargins();
        // The default indent of -1 counts as 0.
        return widest + m.left() + m.right() + 2 * l->margin() + std::max(0, l->indent());
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
        return static_cast<QAbstractButton*>(w)->text().isEmpty() ? 0 : w->sizeHint().width();
    return 0;
}

bool managedByLayout(QWidget* w) {
    QWidget* parent = w->parentWidget();
    // A widget counts as managed only when its own parent's layout holds it directly.
    return parent && parent->layout() && parent->layout()->indexOf(w) >= 0;
}

// A page of a stack shares the stack's width, shown or not.
int widthOf(QWidget* w) {
    if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
        return stack->width();
    return w->width();
}

int childrenRight(QWidget* parent) {
    int right = 0;
    for (QObject* o : parent->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow())
            right = std::max(right, c->geometry().right() + 1);
    return right;
}

void grow(QWidget* w, int extra, QWidget* top) {
    if (extra <= 0)
        return;
    QWidget* parent = w->parentWidget();
    if (w == top || !parent || w->isWindow()) {
        if (w->minimumWidth() == w->maximumWidth())
            w->setFixedWidth(w->width() + extra);  // a fixed size stays fixed
        else
            w->resize(w->width() + extra, w->height());
        return;
    }
    // A tab page is as wide as its tab widget makes it.
    if (auto* stack = qobject_cast<QStackedWidget*>(parent)) {
        QWidget* owner = stack->parentWidget();
        grow(qobject_cast<QTabWidget*>(owner) ? owner : stack, extra, top);
        return;
    }
    if (managedByLayout(w))
        return;  // the layout gives the room
    const int parentWidth = widthOf(parent);
    // This is the right-hand slack to keep. A parent 300 wide whose children end at 290 keeps a
    // margin of 10.
    const int margin = std::max(0, parentWidth - childrenRight(parent));
    const QRect before = w->geometry();
    w->resize(before.width() + extra, before.height());
    for (QObject* o : parent->children()) {
        auto* sibling = qobject_cast<QWidget*>(o);
        if (!sibling || sibling == w || sibling->isWindow())
            continue;
        const QRect g = sibling->geometry();
        // The band is the vertical overlap with w's old geometry. Only siblings starting right of
        // w's old right edge move by extra.
        const bool sameBand = g.top() <= before.bottom() && g.bottom() >= before.top();
        if (sameBand && g.left() > before.right())
            sibling->move(g.left() + extra, g.top());
    }
    // If the children now end at 320 with a margin of 10, the parent needs 330, so it grows by 30
    // and the check repeats one level up.
    const int needed = childrenRight(parent) + margin;
    if (needed > parentWidth)
        grow(parent, needed - parentWidth, top);
}

}  // namespace

bool giveTextRoom(QWidget* top) {
    bool grew = false;
    // findChildren returns all descendants, not just direct children, so nested widgets are
    // checked too.
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (managedByLayout(w))
            continue;
        const int need = neededWidth(w);
        if (need > w->width()) {
            grow(w, need - w->width(), top);
            grew = true;
        }
    }
    return grew;
}

}  // namespace fm::dialogs
