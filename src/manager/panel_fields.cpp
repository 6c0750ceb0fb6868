/*
 * Provides two panel edit widgets, a single-line field and a multi-line memo. Both lie flat on the
 * window background until setHighlighted gives them a frame and tooltip colours through the shared
 * setFieldLook. Each widget forwards focus changes, mouse presses and non-repeated key releases to
 * the callbacks the owner stored in its events member, and checks each callback before calling it.
 * Enter and Esc presses are swallowed so the owner can act on their release instead. The memo also
 * caps its length at maxLength_, for both typing and pasting, through roomFor.
 */
#include "manager/panel_fields.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace fm {

// Colours come from a default-constructed QPalette, the application palette, rather than from the
// field's own. Only the Active and Inactive groups get the highlighted base, and the Text role is
// set only when highlighting.
void setFieldLook(QWidget* field, bool highlighted) {
    QPalette pal = field->palette();
    const QPalette app = QPalette();
    const QColor back =
        highlighted ? app.color(QPalette::ToolTipBase) : app.color(QPalette::Window);
    const QColor text = highlighted ? app.color(QPalette::ToolTipText) : pal.color(QPalette::Text);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, back);
        if (highlighted)
            pal.setColor(group, QPalette::Text, text);
    }
    // A disabled field always uses the window colour as its base, whatever its highlight state.
    pal.setColor(QPalette::Disabled, QPalette::Base, app.color(QPalette::Window));
    field->setPalette(pal);
}

PanelLineEdit::PanelLineEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setFieldLook(this, false);
}

void PanelLineEdit::setHighlighted(bool on) {
    highlighted_ = on;
    // The frame comes and goes with the highlight, so an unhighlighted field shows no edge.
    setFrame(on);
    setFieldLook(this, on);
}

void PanelLineEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (events.focusIn)
        events.focusIn();
}

void PanelLineEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (events.focusOut)
        events.focusOut();
}

void PanelLineEdit::mousePressEvent(QMouseEvent* e) {
    // The callback runs before the base handler acts on the press, so the owner sees the press
    // before the field reacts to it.
    if (events.mousePress)
        events.mousePress();
    QLineEdit::mousePressEvent(e);
}

void PanelLineEdit::keyPressEvent(QKeyEvent* e) {
    // Enter and Esc act when released (see the window); pressing them must
    // not reach the window's default button or close anything.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void PanelLineEdit::keyReleaseEvent(QKeyEvent* e) {
    QLineEdit::keyReleaseEvent(e);
    // Auto-repeat releases are filtered out, so a held key reports a single release to the owner.
    if (events.keyRelease && !e->isAutoRepeat())
        events.keyRelease(e->key());
}

PanelMemo::PanelMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves focus instead of inserting a tab character, so the memo steps through the panel
    // like the single-line fields.
    setTabChangesFocus(true);
    setFieldLook(this, false);
}

void PanelMemo::setHighlighted(bool on) {
    highlighted_ = on;
    setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame);
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFieldLook(this, on);
}

// Selected text will be replaced, so it counts as free room. Example: maxLength_ 440, text 430
// with 5 selected gives 440 - (430 - 5) = 15. The result is negative when the text already exceeds
// the limit.
int PanelMemo::roomFor() const {
    const QTextCursor c = textCursor();
    const int selected = c.selectionEnd() - c.selectionStart();
    return maxLength_ - (static_cast<int>(toPlainText().size()) - selected);
}

void PanelMemo::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    if (events.focusIn)
        events.focusIn();
}

void PanelMemo::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (events.focusOut)
        events.focusOut();
}

void PanelMemo::mousePressEvent(QMouseEvent* e) {
    if (events.mousePress)
        events.mousePress();
    QPlainTextEdit::mousePressEvent(e);
}

void PanelMemo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    // A key adds text only when its first character is printable or it is Return/Enter, so
    // Backspace, Delete and the arrows still work at the limit.
    const bool adds =
        !e->text().isEmpty() &&
        (e->text().at(0).isPrint() || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter);
    // Ctrl combinations pass even when the memo is full, so shortcuts keep working; pasted text is
    // capped separately in insertFromMimeData.
    if (adds && !(e->modifiers() & Qt::ControlModifier) && roomFor() < 1) {
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void PanelMemo::keyReleaseEvent(QKeyEvent* e) {
    QPlainTextEdit::keyReleaseEvent(e);
    if (events.keyRelease && !e->isAutoRepeat())
        events.keyRelease(e->key());
}

// Non-text data is ignored. CRLF becomes LF before measuring so a pasted line break counts as one
// character, and the text is then cut to the room left: room 3 and "abcdef" inserts "abc".
void PanelMemo::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText())
        return;
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const int room = roomFor();
    if (room <= 0)
        return;
    textCursor().insertText(text.left(room));
}

}  // namespace fm
