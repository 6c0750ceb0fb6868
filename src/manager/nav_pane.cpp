/*
 * Builds a sidebar of stacked section pages: NavPane keeps a list of NavPage objects, and each
 * page owns a PageCaption bar and a scroll area holding a column of FolderButtons. Buttons and
 * captions turn mouse, menu and drag events into signals. NavPane::wire and addPage connect these
 * to NavPane's signals of the same names, so outside code connects once for every page. A folder
 * drag carries the dragged button's index within its page as text under kFolderDragMime, and
 * sourceIndexOf reads it back, with -1 meaning "not a folder drag". NavPane::relayout rebuilds the
 * vertical layout so only the active page's area is shown and stretched.
 */
#include "manager/nav_pane.h"
#include "ui/dropped_files.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace fm {
namespace {

// Fixed height of every folder button; paintEvent puts the 32-pixel icon at y 7 and the caption
// from y 41, leaving 66 - 43 = 23 pixels for text.
constexpr int kButtonHeight = 66;
// Height that PageCaption::sizeHint reports for a caption bar.
constexpr int kCaptionHeight = 24;

// Window colour of the pane, each page's scroll area and its column, which the white folder
// captions are drawn on.
const QColor kPageColour(0x5b, 0x6b, 0x7e);

// Gives -1 for null data, a missing format or a payload that does not parse as an integer; payload
// "3" gives 3, and callers treat any negative result as a non-folder drag.
int sourceIndexOf(const QMimeData* data) {
    if (!data || !data->hasFormat(QLatin1String(kFolderDragMime)))
        return -1;
    bool ok = false;
    const int index = QString::fromLatin1(data->data(QLatin1String(kFolderDragMime))).toInt(&ok);
    return ok ? index : -1;
}

}  // namespace

// ---------------------------------------------------------------- FolderButton

FolderButton::FolderButton(NavPage* page, const QString& caption, int icon, const QPixmap& image)
    : page_(page), icon_(icon), image_(image) {
    setText(caption);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Width expands to fill the page column while the height stays fixed, so buttons stack evenly.
    setFixedHeight(kButtonHeight);
    const QString hint =
        QStringLiteral("Folders contain your files.  Right-click for a helpful menu.");
    setToolTip(hint);
    setStatusTip(hint);
    setCursor(Qt::PointingHandCursor);
}

// Stores both values, but only the pixmap is drawn; the number is just handed back by iconNumber.
void FolderButton::setIconNumber(int icon, const QPixmap& image) {
    icon_ = icon;
    image_ = image;
    update();
}

// Returns early when nothing changes, so repeated calls cause no repaint.
void FolderButton::setCurrent(bool current) {
    if (current_ == current)
        return;
    current_ = current;
    update();
}

void FolderButton::mousePressEvent(QMouseEvent* e) {
    // True only when the left button alone is down; left plus right leaves it false, so no drag or
    // click follows.
    leftHeld_ = e->buttons() == Qt::LeftButton;
    pressPos_ = e->position().toPoint();
    emit pressedWith(this, e->button());
    QToolButton::mousePressEvent(e);
}

void FolderButton::mouseMoveEvent(QMouseEvent* e) {
    // Emitted on every move, including while a button is held.
    emit entered(this);
    if (e->buttons() != Qt::LeftButton || !leftHeld_) {
        QToolButton::mouseMoveEvent(e);
        return;
    }
    // The drag starts only once the pointer has gone far enough from the press point, measured as
    // |dx| + |dy|; press at (10,10) and a move to (13,14) gives 7, which is compared to the
    // platform's drag distance.
    if ((e->position().toPoint() - pressPos_).manhattanLength() <
        QApplication::startDragDistance()) {
        return;
    }
    // Clearing the held flag and the down state keeps a later release from counting as a click and
    // stops the button drawing as pressed.
    leftHeld_ = false;
    setDown(false);
    emit dragStarted(this);
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    // The payload is the button's index on its own page, as text, which sourceIndexOf parses back.
    data->setData(QLatin1String(kFolderDragMime), QByteArray::number(page_->indexOf(this)));
    drag->setMimeData(data);
    drag->setPixmap(image_);
    drag->setHotSpot(QPoint(image_.width() / 2, image_.height() / 2));
    // exec blocks until the drop or cancel; its result is not used.
    drag->exec(Qt::MoveAction);
    // Emitted after every drag, whatever its outcome, because the drag swallows the mouse release.
    emit releasedOn(this);
}

void FolderButton::mouseReleaseEvent(QMouseEvent* e) {
    // The held flag is read before clearing it; a click needs a left press that was held, a left
    // release, and a release point inside the button.
    const bool wasHeld = leftHeld_;
    leftHeld_ = false;
    QToolButton::mouseReleaseEvent(e);
    emit releasedOn(this);
    if (wasHeld && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clickedOn(this);
}

void FolderButton::enterEvent(QEnterEvent* e) {
    QToolButton::enterEvent(e);
    emit entered(this);
}

void FolderButton::leaveEvent(QEvent* e) {
    QToolButton::leaveEvent(e);
    emit left(this);
}

void FolderButton::dragEnterEvent(QDragEnterEvent* e) {
    // dragPassed is emitted on enter and again on every move, so listeners can follow which folder
    // is under the pointer.
    if (sourceIndexOf(e->mimeData()) >= 0 || !droppedLocalFiles(e->mimeData()).isEmpty()) {
        // Folder buttons and files alike: this button is the pointer folder.
        emit dragPassed(this);
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void FolderButton::dragMoveEvent(QDragMoveEvent* e) {
    if (sourceIndexOf(e->mimeData()) >= 0 || !droppedLocalFiles(e->mimeData()).isEmpty()) {
        emit dragPassed(this);
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void FolderButton::dragLeaveEvent(QDragLeaveEvent* e) {
    QToolButton::dragLeaveEvent(e);
    emit left(this);
}

void FolderButton::dropEvent(QDropEvent* e) {
    // Folder drags take precedence over file lists; the target and the source index go out
    // together.
    const int source = sourceIndexOf(e->mimeData());
    if (source >= 0) {
        e->acceptProposedAction();
        emit droppedOn(this, source);
        return;
    }
    const QStringList files = droppedLocalFiles(e->mimeData());
    if (files.isEmpty()) {
        e->ignore();
        return;
    }
    // The window moves or copies the files itself; the source of the drag
    // must not delete them as it would after a move.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    emit filesDroppedOn(this, files);
}

void FolderButton::contextMenuEvent(QContextMenuEvent* e) {
    // Only reports the global position; any menu is built by whoever listens.
    emit contextMenuAt(this, e->globalPos());
}

void FolderButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half-pixel insets put the 1-pixel outline on whole pixels when antialiased.
    const QRectF box = QRectF(rect()).adjusted(6.5, 2.5, -6.5, -2.5);
    // Current or pressed buttons get an outlined fill (stronger while pressed); hovered ones get a
    // faint fill with no outline.
    if (current_ || isDown()) {
        p.setPen(QColor(255, 255, 255, 150));
        p.setBrush(QColor(255, 255, 255, isDown() ? 80 : 55));
        p.drawRoundedRect(box, 5, 5);
    } else if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 30));
        p.drawRoundedRect(box, 5, 5);
    }
    // The icon is a fixed 32x32 square centred horizontally, whatever the pixmap's own size.
    const int iconX = (width() - 32) / 2;
    const QRect iconRect(iconX, 7, 32, 32);
    p.drawPixmap(iconRect, image_);
    QFont f = font();
    p.setFont(f);
    // The text box keeps 4 pixels on each side and runs from y 41 to 2 pixels above the bottom;
    // the caption is elided to its width.
    const QRect textRect(4, 41, width() - 8, height() - 43);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
    // The caption is white on the page colour, and stays white while highlighted.
    p.setPen(Qt::white);
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, shown);
}

// ----------------------------------------------------------------- PageCaption

PageCaption::PageCaption(NavPage* page) : page_(page) {
    // Strong focus lets the bar hold focus, which paintEvent shows as a dotted rectangle.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString hint =
        QStringLiteral("Sections contain folders with files.  Right click for a helpful menu.");
    setToolTip(hint);
    setStatusTip(hint);
    // The plain clicked signal is turned into one that names the page.
    connect(this, &QAbstractButton::clicked, this, [this] { emit clickedOn(page_); });
}

void PageCaption::setBold(bool bold) {
    if (bold_ == bold)
        return;
    bold_ = bold;
    update();
}

QSize PageCaption::sizeHint() const {
    // Only the height matters; the Expanding width policy stretches the 100-pixel width to the
    // pane.
    return QSize(100, kCaptionHeight);
}

void PageCaption::mousePressEvent(QMouseEvent* e) {
    emit pressedWith(page_, e->button());
    QAbstractButton::mousePressEvent(e);
}

void PageCaption::contextMenuEvent(QContextMenuEvent* e) {
    emit contextMenuAt(page_, e->globalPos());
}

void PageCaption::dragEnterEvent(QDragEnterEvent* e) {
    // A drag enter event is also a drag move event, so one check serves both.
    dragMoveEvent(e);
}

void PageCaption::dragMoveEvent(QDragMoveEvent* e) {
    if (sourceIndexOf(e->mimeData()) < 0) {
        e->ignore();
        return;
    }
    // The listener decides through the pointer; with no slot connected, or no slot setting it, the
    // default false refuses the drag. This relies on the slots running before emit returns, as
    // direct connections do.
    bool accept = false;
    emit dragOver(page_, &accept);
    if (accept)
        e->acceptProposedAction();
    else
        e->ignore();
}

void PageCaption::dragLeaveEvent(QDragLeaveEvent*) {
    emit dragLeft(page_);
}

void PageCaption::dropEvent(QDropEvent* e) {
    // Drops are not checked against dragOver again; any folder drag that reaches here is accepted.
    const int source = sourceIndexOf(e->mimeData());
    if (source < 0) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    emit droppedOn(page_, source);
}

void PageCaption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const QPalette& pal = palette();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    const QColor base = pal.color(QPalette::Button);
    // Hovered or pressed bars get a lighter gradient.
    const bool hot = underMouse() || isDown();
    g.setColorAt(0, hot ? base.lighter(112) : base.lighter(106));
    g.setColorAt(1, hot ? base : base.darker(106));
    p.fillRect(r, g);
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    QFont f = font();
    f.setBold(bold_);
    p.setFont(f);
    p.setPen(pal.color(QPalette::ButtonText));
    // The text is elided to the width minus 12, matching the 6-pixel margins on each side.
    p.drawText(r.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, r.width() - 12));
    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(r.adjusted(2, 2, -3, -3));
    }
}

// --------------------------------------------------------------------- NavPage

NavPage::NavPage(NavPane* pane, const QString& caption) : QObject(pane), pane_(pane) {
    // The caption bar and area are made without a parent; the pane's layout reparents them, and
    // the destructor deletes both.
    captionBar_ = new PageCaption(this);
    captionBar_->setText(caption);
    captionBar_->setObjectName(QStringLiteral("NavPage"));
    area_ = new QScrollArea;
    area_->setFrameShape(QFrame::NoFrame);
    // A resizable widget lets the column follow the area's width, and horizontal scrolling is
    // switched off.
    area_->setWidgetResizable(true);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = area_->palette();
    pal.setColor(QPalette::Window, kPageColour);
    area_->setPalette(pal);
    area_->setAutoFillBackground(true);
    column_ = new QWidget;
    column_->setPalette(pal);
    column_->setAutoFillBackground(true);
    column_->setAcceptDrops(false);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 6, 0, 6);
    columnLayout_->setSpacing(2);
    // The trailing stretch keeps buttons gathered at the top; addButton inserts just before it.
    columnLayout_->addStretch(1);
    area_->setWidget(column_);
    const QString hint =
        QStringLiteral("Sections contain folders with files.  Right click for a helpful menu.");
    column_->setToolTip(hint);
    column_->setStatusTip(hint);
    // The page's body offers the page's menu, as its hint says; the folder
    // buttons keep their own.
    column_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right-click on the page body is reported as the pane's captionMenu, with global
    // coordinates, just like a right-click on the caption.
    connect(column_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        emit pane_->captionMenu(this, column_->mapToGlobal(pos));
    });
}

NavPage::~NavPage() {
    // Deleting the area also deletes the column and the buttons inside it.
    delete captionBar_;
    delete area_;
}

QString NavPage::caption() const {
    return captionBar_->text();
}

void NavPage::setCaption(const QString& caption) {
    captionBar_->setText(caption);
    captionBar_->update();
}

int NavPage::indexOf(const FolderButton* b) const {
    // Gives -1 for a button not on this page; the const_cast only matches the pointer type the
    // list searches for.
    return buttons_.indexOf(const_cast<FolderButton*>(b));
}

FolderButton* NavPage::addButton(const QString& caption, int icon, const QPixmap& image) {
    auto* b = new FolderButton(this, caption, icon, image);
    buttons_.append(b);
    // Inserting at count() - 1 keeps the stretch last; an empty page has one item, so the first
    // button goes in at 0, and with two buttons the next goes in at 2.
    columnLayout_->insertWidget(columnLayout_->count() - 1, b);
    // Every new button is connected to the pane's signals here.
    pane_->wire(b);
    return b;
}

void NavPage::exchangeButtons(int first, int second) {
    // Equal or out-of-range indexes are ignored.
    if (first == second || first < 0 || second < 0 || first >= buttons_.size() ||
        second >= buttons_.size()) {
        return;
    }
    buttons_.swapItemsAt(first, second);
    relayout();
}

void NavPage::removeButton(int i) {
    if (i < 0 || i >= buttons_.size())
        return;
    // Later buttons move down one index, so indexes carried by earlier drags no longer match.
    FolderButton* b = buttons_.takeAt(i);
    columnLayout_->removeWidget(b);
    b->hide();
    // Later: the button may be the sender of the signal that got us here.
    b->deleteLater();
}

void NavPage::relayout() {
    // Removing every button and inserting them again at 0..n-1 puts them in list order in front of
    // the stretch.
    for (FolderButton* b : buttons_)
        columnLayout_->removeWidget(b);
    for (int i = 0; i < buttons_.size(); ++i)
        columnLayout_->insertWidget(i, buttons_[i]);
}

// --------------------------------------------------------------------- NavPane

NavPane::NavPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Nav"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageColour);
    setPalette(pal);
    // Zero margins and spacing stack caption bars edge to edge.
    setMinimumWidth(90);
}

NavPage* NavPane::addPage(const QString& caption) {
    auto* page = new NavPage(this, caption);
    pages_.append(page);
    PageCaption* bar = page->captionBar();
    // Caption signals are forwarded signal-to-signal to the pane.
    connect(bar, &PageCaption::pressedWith, this, &NavPane::captionPressed);
    connect(bar, &PageCaption::clickedOn, this, &NavPane::captionClicked);
    connect(bar, &PageCaption::contextMenuAt, this, &NavPane::captionMenu);
    connect(bar, &PageCaption::dragOver, this, &NavPane::captionDragOver);
    connect(bar, &PageCaption::droppedOn, this, &NavPane::captionDrop);
    // Whenever no page is active, including after the active one was removed, index 0 becomes
    // active, which need not be the page just added.
    if (active_ < 0) {
        active_ = 0;
        relayout();
        return page;
    }
    // An active page holds the stretch, so a new page's caption simply goes
    // last; laying out every page again per page would make a start with
    // thousands of sections take minutes.
    layout_->addWidget(bar);
    bar->show();
    // Parenting the area to the pane gives it an owner while it stays hidden outside the layout.
    page->area()->setParent(this);
    page->area()->hide();
    return page;
}

void NavPane::removePage(NavPage* page) {
    const int index = pages_.indexOf(page);
    if (index < 0)
        return;
    pages_.removeAt(index);
    // The active index is kept pointing at the same page; with active 3, removing page 1 makes it
    // 2, and removing page 3 leaves none active.
    if (index == active_)
        active_ = -1;
    else if (index < active_)
        --active_;
    page->captionBar()->hide();
    page->area()->hide();
    relayout();
    // Deleted later; the page's destructor then deletes its caption bar and area.
    page->deleteLater();
}

// Connects each button signal to the pane signal of the same name.
void NavPane::wire(FolderButton* b) {
    connect(b, &FolderButton::pressedWith, this, &NavPane::buttonPressed);
    connect(b, &FolderButton::releasedOn, this, &NavPane::buttonReleased);
    connect(b, &FolderButton::clickedOn, this, &NavPane::buttonClicked);
    connect(b, &FolderButton::entered, this, &NavPane::buttonEntered);
    connect(b, &FolderButton::left, this, &NavPane::buttonLeft);
    connect(b, &FolderButton::dragStarted, this, &NavPane::buttonDragStarted);
    connect(b, &FolderButton::dragPassed, this, &NavPane::buttonDragPassed);
    connect(b, &FolderButton::droppedOn, this, &NavPane::buttonDrop);
    connect(b, &FolderButton::filesDroppedOn, this, &NavPane::buttonFilesDrop);
    connect(b, &FolderButton::contextMenuAt, this, &NavPane::buttonMenu);
}

void NavPane::setActivePage(NavPage* page) {
    const int index = pages_.indexOf(page);
    // Unknown pages and the already active page are ignored, so no relayout happens for them.
    if (index < 0 || index == active_)
        return;
    active_ = index;
    relayout();
}

void NavPane::normalCaptions() {
    for (NavPage* p : pages_)
        p->captionBar()->setBold(false);
}

void NavPane::relayout() {
    // takeAt hands back layout items only; deleting them leaves the widgets alive.
    while (layout_->count() > 0)
        delete layout_->takeAt(0);
    bool stretched = false;
    for (int i = 0; i < pages_.size(); ++i) {
        NavPage* p = pages_[i];
        layout_->addWidget(p->captionBar());
        p->captionBar()->show();
        if (i == active_) {
            // Only the active page's area goes into the layout, and it gets stretch factor 1 so it
            // takes all the leftover height.
            layout_->addWidget(p->area(), 1);
            p->area()->show();
            stretched = true;
        } else {
            // Areas left out of the layout are parented to the pane and hidden.
            p->area()->setParent(this);
            p->area()->hide();
        }
    }
    // With no active page, a trailing stretch pushes the captions to the top.
    if (!stretched)
        layout_->addStretch(1);
}

}  // namespace fm
