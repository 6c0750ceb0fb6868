/*
 * FindAnimation is a timer-driven widget that steps its frame counter through kFrames and repaints
 * a folder with a magnifier whose position comes from that counter. TfrmProgress is an
 * application-modal, always-on-top tool box that holds the animation and a count label. The caller
 * runs begin() before the search, setProgress() as directories are looked at, and end() when it
 * finishes. While running_ is set between begin() and end(), Escape and close requests are
 * refused, so the box cannot be dismissed before the search ends.
 */
#include "settings/tfrm_progress.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "ui/window_placement.h"
#include "platform/palette_colours.h"

namespace fm {

// Each 70 ms tick advances frame_ modulo kFrames, so the 24 frames make one full sweep in about
// 1.68 s. update() only schedules the repaint, and paintEvent reads frame_ when it runs.
FindAnimation::FindAnimation(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("aniFind"));
    setFixedSize(sizeHint());
    timer_->setInterval(70);
    connect(timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % kFrames;
        update();
    });
}

void FindAnimation::start() {
    timer_->start();
}
void FindAnimation::stop() {
    timer_->stop();
}
bool FindAnimation::isRunning() const {
    return timer_->isActive();
}

// The folder is the same in every frame; only the magnifier's centre depends on frame_.
void FindAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An open folder with sheets in it.
    const QRectF folder(6, 16, 48, 30);
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(240, 200, 80));
    QPainterPath tab;
    tab.moveTo(folder.left(), folder.top());
    tab.lineTo(folder.left() + 16, folder.top());
    tab.lineTo(folder.left() + 20, folder.top() - 5);
    tab.lineTo(folder.left(), folder.top() - 5);
    tab.closeSubpath();
    p.drawPath(tab);
    p.drawRect(folder);
    p.setBrush(Qt::white);
    p.setPen(QColor(160, 160, 160));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(folder.left() + 8 + i * 10, folder.top() + 5, 9, 18));
    // The magnifier swings left and right over it.
    const double t = frame_ / double(kFrames) * 2 * M_PI;
    // t runs from 0 to 2π over one cycle. x = 38 + 22·sin t sweeps from 16 to 60, and y = 22 +
    // 6·cos 2t bobs twice per sweep. For example, frame 6 gives t = π/2 and a centre of (60, 16).
    const QPointF centre(38 + 22 * qSin(t), 22 + 6 * qCos(2 * t));
    p.setPen(QPen(QColor(60, 60, 60), 4, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn before the lens, so its inner end (about 9.9 px from the centre) lies
    // under the translucent lens fill, which has alpha 170.
    p.drawLine(centre + QPointF(7, 7), centre + QPointF(15, 15));
    p.setPen(QPen(QColor(50, 50, 70), 2));
    p.setBrush(QColor(190, 225, 255, 170));
    p.drawEllipse(centre, 10, 10);
}

// CustomizeWindowHint with only WindowTitleHint leaves a bare title bar with no close or minimise
// buttons.
TfrmProgress::TfrmProgress(QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      aniFind_(new FindAnimation(this)),
      lblProgress_(new QLabel(this)) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Scanning for Browsers..."));
    // Nothing else may be used while the search runs.
    setWindowModality(Qt::ApplicationModal);

    auto* text = new QLabel(
        QStringLiteral("Please wait while Fetchmoor scans your system for installed browsers.  "
                       "This may take up to 30 seconds."),
        this);
    text->setObjectName(QStringLiteral("Label1"));
    text->setWordWrap(true);
    lblProgress_->setObjectName(QStringLiteral("lblProgress"));
    {
        // Muted beside the main text, yet readable in light and dark palettes.
        QPalette pal = lblProgress_->palette();
        const QColor window = pal.color(QPalette::Window);
        pal.setColor(QPalette::WindowText,
                     colours::readableOn(pal.color(QPalette::PlaceholderText), window));
        lblProgress_->setPalette(pal);
    }

    auto* row = new QHBoxLayout;
    row->addWidget(aniFind_, 0, Qt::AlignTop);
    row->addSpacing(8);
    auto* column = new QVBoxLayout;
    column->addWidget(text);
    column->addWidget(lblProgress_);
    column->addStretch();
    row->addLayout(column, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addLayout(row);
    // The size is fixed, so the long text wraps inside the column beside the animation.
    setFixedSize(380, 110);
}

void TfrmProgress::begin() {
    // running_ is set before show(), so a close request arriving during the showing is already
    // refused.
    running_ = true;
    // Zero clears any count left over from an earlier search.
    setProgress(0);
    placement::centreOnWorkScreen(this);
    show();
    raise();
    aniFind_->start();
}

void TfrmProgress::setProgress(quint64 directories) {
    // A count of 0 shows an empty label rather than "0 folders searched"; a count of 12 shows "12
    // folders searched".
    lblProgress_->setText(directories ? QStringLiteral("%1 folders searched").arg(directories)
                                      : QString());
}

void TfrmProgress::end() {
    // Once running_ is cleared, later close requests get QDialog's default handling again.
    running_ = false;
    aniFind_->stop();
    hide();
}

void TfrmProgress::keyPressEvent(QKeyEvent* event) {
    // No Escape: the box goes when the search ends.
    if (event->key() == Qt::Key_Escape)
        return;
    // Only Escape is swallowed, because QDialog's default would reject and close the box; every
    // other key goes on to QDialog.
    QDialog::keyPressEvent(event);
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
    // A close from the window manager while the search runs is ignored.
    if (running_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

}  // namespace fm
