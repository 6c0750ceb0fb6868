// The navigation pane: a sidebar of stacked section pages, each with a
// caption bar and a column of large-icon folder buttons. Only the active
// page shows its buttons. The pane draws and reports; what a click means is
// the library window's business (it connects to the signals).
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace fm {

class NavPage;
class NavPane;

// MIME type of a folder button being dragged; the data is its index.
inline constexpr const char* kFolderDragMime = "application/x-fetchmoor-folder";

class FolderButton : public QToolButton {
    Q_OBJECT
  public:
    FolderButton(NavPage* page, const QString& caption, int icon, const QPixmap& image);

    NavPage* page() const { return page_; }
    QString caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }
    int iconNumber() const { return icon_; }
    void setIconNumber(int icon, const QPixmap& image);
    // The current folder is drawn selected.
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }

  signals:
    void pressedWith(fm::FolderButton* self, Qt::MouseButton button);
    void releasedOn(fm::FolderButton* self);
    void clickedOn(fm::FolderButton* self);
    void entered(fm::FolderButton* self);
    void left(fm::FolderButton* self);
    void dragStarted(fm::FolderButton* self);
    void dragPassed(fm::FolderButton* self);
    void droppedOn(fm::FolderButton* target, int sourceIndex);
    void filesDroppedOn(fm::FolderButton* target, const QStringList& paths);
    void contextMenuAt(fm::FolderButton* self, const QPoint& globalPos);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    NavPage* page_;
    int icon_;
    QPixmap image_;
    QPoint pressPos_;
    bool leftHeld_ = false;
    bool current_ = false;
};

// The caption bar of a page.
class PageCaption : public QAbstractButton {
    Q_OBJECT
  public:
    explicit PageCaption(NavPage* page);
    NavPage* page() const { return page_; }
    void setBold(bool bold);
    QSize sizeHint() const override;

  signals:
    void pressedWith(fm::NavPage* page, Qt::MouseButton button);
    void clickedOn(fm::NavPage* page);
    void contextMenuAt(fm::NavPage* page, const QPoint& globalPos);
    void dragOver(fm::NavPage* page, bool* accept);
    void droppedOn(fm::NavPage* page, int sourceIndex);
    void dragLeft(fm::NavPage* page);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    NavPage* page_;
    bool bold_ = false;
};

class NavPage : public QObject {
    Q_OBJECT
  public:
    NavPage(NavPane* pane, const QString& caption);
    ~NavPage() override;

    NavPane* pane() const { return pane_; }
    QString caption() const;
    void setCaption(const QString& caption);
    PageCaption* captionBar() const { return captionBar_; }
    QScrollArea* area() const { return area_; }
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    FolderButton* button(int i) const { return buttons_.value(i); }
    int indexOf(const FolderButton* b) const;
    const QList<FolderButton*>& buttons() const { return buttons_; }
    FolderButton* addButton(const QString& caption, int icon, const QPixmap& image);
    // Swaps the places of two buttons on the page.
    void exchangeButtons(int first, int second);
    // Removes and deletes button i.
    void removeButton(int i);

  private:
    void relayout();

    NavPane* pane_;
    PageCaption* captionBar_;
    QScrollArea* area_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    QList<FolderButton*> buttons_;
};

class NavPane : public QWidget {
    Q_OBJECT
  public:
    explicit NavPane(QWidget* parent = nullptr);

    int pageCount() const { return static_cast<int>(pages_.size()); }
    NavPage* page(int i) const { return pages_.value(i); }
    int indexOf(const NavPage* p) const { return pages_.indexOf(const_cast<NavPage*>(p)); }
    NavPage* activePage() const { return pages_.value(active_); }
    int activeIndex() const { return active_; }
    void setActivePage(NavPage* page);

    NavPage* addPage(const QString& caption);
    // Removes and deletes a page; the active page stays active (its index
    // moves), or none is active when it was the one removed.
    void removePage(NavPage* page);
    // Every caption back to normal weight.
    void normalCaptions();

  signals:
    // Re-emitted from the pages and buttons, so one connection serves all.
    void captionPressed(fm::NavPage* page, Qt::MouseButton button);
    void captionClicked(fm::NavPage* page);
    void captionMenu(fm::NavPage* page, const QPoint& globalPos);
    void captionDragOver(fm::NavPage* page, bool* accept);
    void captionDrop(fm::NavPage* page, int sourceIndex);
    void buttonPressed(fm::FolderButton* button, Qt::MouseButton mouse);
    void buttonReleased(fm::FolderButton* button);
    void buttonClicked(fm::FolderButton* button);
    void buttonEntered(fm::FolderButton* button);
    void buttonLeft(fm::FolderButton* button);
    void buttonDragStarted(fm::FolderButton* button);
    void buttonDragPassed(fm::FolderButton* button);
    void buttonDrop(fm::FolderButton* target, int sourceIndex);
    void buttonFilesDrop(fm::FolderButton* target, const QStringList& paths);
    void buttonMenu(fm::FolderButton* button, const QPoint& globalPos);

  private:
    friend class NavPage;
    void wire(FolderButton* b);
    void relayout();

    QVBoxLayout* layout_;
    QList<NavPage*> pages_;
    int active_ = -1;
};

}  // namespace fm
