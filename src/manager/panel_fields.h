// The information panel's edit fields. They look like flat text on the
// window background until highlighted; they report focus, mouse and key
// events to the library window, which decides what is saved.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>

namespace fm {

// What a panel field reports.
struct PanelFieldEvents {
    std::function<void()> focusIn;
    std::function<void()> focusOut;
    std::function<void()> mousePress;
    std::function<void(int key)> keyRelease;
};

class PanelLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit PanelLineEdit(QWidget* parent = nullptr);
    PanelFieldEvents events;
    void setHighlighted(bool on);
    bool isHighlighted() const { return highlighted_; }

  protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    bool highlighted_ = false;
};

class PanelMemo : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit PanelMemo(QWidget* parent = nullptr);
    PanelFieldEvents events;
    void setHighlighted(bool on);
    bool isHighlighted() const { return highlighted_; }
    // Typing and pasting stop at this many characters (a line break counts one).
    void setMaxLength(int n) { maxLength_ = n; }
    int maxLength() const { return maxLength_; }

  protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    int roomFor() const;

    bool highlighted_ = false;
    int maxLength_ = 32767;
};

// Applies the flat or highlighted look to any panel field.
void setFieldLook(QWidget* field, bool highlighted);

}  // namespace fm
