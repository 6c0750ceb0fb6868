#include "platform/folder_icons.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

#include "core/dlmain.h"
#include "core/profile.h"

namespace fm {

namespace {

constexpr int kSize = FolderIconSet::kIconSize;
const char* const kDefaultIconFile = "icons.dll";

QPixmap blank() {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    return pm;
}

// An image of any size centred on a transparent 32x32 square.
QPixmap fitted(const QPixmap& source) {
    if (source.isNull())
        return {};
    QPixmap pm = blank();
    const QPixmap scaled =
        source.size() == QSize(kSize, kSize)
            ? source
            : source.scaled(kSize, kSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter p(&pm);
    p.drawPixmap((kSize - scaled.width()) / 2, (kSize - scaled.height()) / 2, scaled);
    return pm;
}

void drawFolder(QPainter& p, const QColor& colour) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour.darker(115));
    QPainterPath tab;
    tab.addRoundedRect(QRectF(2.5, 5.5, 12, 6), 1.5, 1.5);
    p.drawPath(tab);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(2.5, 8.5, 27, 20), 2, 2);
}

enum class Emblem {
    None,
    Chart,
    Die,
    Wrench,
    Window,
    Book,
    Briefcase,
    House,
    Arrows,
    Envelope,
    Globe,
    Dot,
    Square,
    Triangle,
    Diamond,
    Star,
    Ring,
    Bar
};

Emblem emblemOf(int number) {
    switch (number) {
        case 39:
            return Emblem::Chart;  // Productivity
        case 46:
            return Emblem::Die;  // Games
        case 1:
            return Emblem::Wrench;  // Utilities
        case 21:
            return Emblem::Window;  // Applications
        case 15:
            return Emblem::Book;  // School
        case 30:
            return Emblem::Briefcase;  // Office
        case 32:
            return Emblem::House;  // Home
        case 3:
            return Emblem::Arrows;  // FTP Files
        case 44:
            return Emblem::Envelope;  // E-Mail Files
        case 43:
            return Emblem::Globe;  // Web Files
        default:
            break;
    }
    static const Emblem shapes[] = {Emblem::None,    Emblem::Dot,  Emblem::Square, Emblem::Triangle,
                                    Emblem::Diamond, Emblem::Star, Emblem::Ring,   Emblem::Bar};
    return shapes[number % 8];
}

void drawEmblem(QPainter& p, Emblem emblem) {
    const QColor ink(40, 40, 40);
    p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    const QRectF box(10, 12, 12, 12);
    switch (emblem) {
        case Emblem::None:
            break;
        case Emblem::Chart:
            p.setBrush(ink);
            p.drawRect(QRectF(10, 19, 3, 5));
            p.drawRect(QRectF(14.5, 15, 3, 9));
            p.drawRect(QRectF(19, 12, 3, 12));
            break;
        case Emblem::Die:
            p.drawRoundedRect(box, 2, 2);
            p.setBrush(ink);
            for (QPointF c : {QPointF(13, 15), QPointF(16, 18), QPointF(19, 21)})
                p.drawEllipse(c, 1.2, 1.2);
            break;
        case Emblem::Wrench:
            p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(11, 23), QPointF(19, 15));
            p.setPen(QPen(ink, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(20, 14), 3, 3);
            break;
        case Emblem::Window:
            p.drawRect(box);
            p.setBrush(ink);
            p.drawRect(QRectF(10, 12, 12, 3));
            break;
        case Emblem::Book:
            p.drawRect(QRectF(9, 13, 7, 10));
            p.drawRect(QRectF(16, 13, 7, 10));
            break;
        case Emblem::Briefcase:
            p.setBrush(QColor(120, 80, 40));
            p.drawRect(QRectF(9, 15, 14, 9));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(13, 12, 6, 3));
            break;
        case Emblem::House:
            p.drawPolygon(QPolygonF({QPointF(16, 11), QPointF(23, 17), QPointF(9, 17)}));
            p.drawRect(QRectF(11, 17, 10, 7));
            break;
        case Emblem::Arrows:
            p.drawLine(QPointF(13, 24), QPointF(13, 13));
            p.drawLine(QPointF(10, 16), QPointF(13, 13));
            p.drawLine(QPointF(16, 16), QPointF(13, 13));
            p.drawLine(QPointF(19, 12), QPointF(19, 23));
            p.drawLine(QPointF(16, 20), QPointF(19, 23));
            p.drawLine(QPointF(22, 20), QPointF(19, 23));
            break;
        case Emblem::Envelope:
            p.drawRect(QRectF(8, 14, 16, 10));
            p.drawPolyline(QPolygonF({QPointF(8, 14), QPointF(16, 20), QPointF(24, 14)}));
            break;
        case Emblem::Globe:
            p.setBrush(QColor(120, 170, 230));
            p.drawEllipse(QPointF(16, 18), 6.5, 6.5);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(16, 18), 3, 6.5);
            p.drawLine(QPointF(9.5, 18), QPointF(22.5, 18));
            break;
        case Emblem::Dot:
            p.drawEllipse(QPointF(16, 18), 4, 4);
            break;
        case Emblem::Square:
            p.drawRect(QRectF(12, 14, 8, 8));
            break;
        case Emblem::Triangle:
            p.drawPolygon(QPolygonF({QPointF(16, 13), QPointF(21, 22), QPointF(11, 22)}));
            break;
        case Emblem::Diamond:
            p.drawPolygon(
                QPolygonF({QPointF(16, 12), QPointF(21, 18), QPointF(16, 24), QPointF(11, 18)}));
            break;
        case Emblem::Star:
            p.drawPolygon(QPolygonF({QPointF(16, 12), QPointF(17.8, 16.5), QPointF(22, 16.8),
                                     QPointF(18.8, 19.6), QPointF(19.8, 24), QPointF(16, 21.6),
                                     QPointF(12.2, 24), QPointF(13.2, 19.6), QPointF(10, 16.8),
                                     QPointF(14.2, 16.5)}));
            break;
        case Emblem::Ring:
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 2.5));
            p.drawEllipse(QPointF(16, 18), 4, 4);
            break;
        case Emblem::Bar:
            p.drawRect(QRectF(9, 17, 14, 3));
            break;
    }
}

const char* themeNameOf(int number) {
    switch (number) {
        case 39:
            return "x-office-spreadsheet";
        case 46:
            return "applications-games";
        case 1:
            return "applications-utilities";
        case 21:
            return "applications-other";
        case 15:
            return "applications-education";
        case 30:
            return "applications-office";
        case 32:
            return "user-home";
        case 3:
            return "folder-remote";
        case 44:
            return "internet-mail";
        case 43:
            return "applications-internet";
        default:
            return nullptr;
    }
}

QString resolveCase(const QString& path) {
    const QFileInfo info(path);
    if (info.exists())
        return path;
    const QDir dir = info.dir();
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return path;
}

QPixmap entryPixmap(const QString& line, const QDir& base) {
    const QString entry = line.trimmed();
    if (entry.isEmpty())
        return {};
    if (entry.startsWith(QLatin1String("theme:"))) {
        const QIcon icon = QIcon::fromTheme(entry.mid(6).trimmed());
        return icon.isNull() ? QPixmap() : fitted(icon.pixmap(kSize, kSize));
    }
    return fitted(QPixmap(QDir::isAbsolutePath(entry) ? entry : base.filePath(entry)));
}

}  // namespace

QPixmap FolderIconSet::neutral() {
    QPixmap pm = blank();
    QPainter p(&pm);
    drawFolder(p, QColor(190, 190, 190));
    return pm;
}

QPixmap FolderIconSet::drawn(int number) {
    if (number < 0)
        return neutral();
    QPixmap pm = blank();
    QPainter p(&pm);
    // Spread the hues so that neighbouring numbers look different.
    const int hue = (number * 137) % 360;
    drawFolder(p, QColor::fromHsv(hue, 110, 245));
    drawEmblem(p, emblemOf(number));
    return pm;
}

QPixmap FolderIconSet::builtIn(int number) {
    if (const char* name = themeNameOf(number)) {
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
        if (!icon.isNull()) {
            const QPixmap pm = fitted(icon.pixmap(kSize, kSize));
            if (!pm.isNull())
                return pm;
        }
    }
    return drawn(number);
}

FolderIconSet FolderIconSet::load() {
    const std::string file = dlmain::iconFile();
    const std::int64_t count = dlmain::numIcons();
    QString path = QString::fromStdString(file);
    if (!path.isEmpty() && !QDir::isAbsolutePath(path))
        path = QString::fromStdString(programDirectory()) + path;
    return loadFrom(path, static_cast<int>(std::clamp<std::int64_t>(count, 0, 10000)));
}

FolderIconSet FolderIconSet::loadFrom(const QString& iconFile, int count) {
    FolderIconSet set;
    count = std::max(count, 0);
    const bool defaultName =
        iconFile.isEmpty() || QFileInfo(iconFile).fileName().compare(
                                  QLatin1String(kDefaultIconFile), Qt::CaseInsensitive) == 0;
    QList<QByteArray> lines;
    bool ours = false;
    const QString path = iconFile.isEmpty() ? QString() : resolveCase(iconFile);
    if (!path.isEmpty()) {
        QFile f(path);
        // A list of ours is small text; anything else (a binary icon library)
        // is not read as one.
        if (f.open(QIODevice::ReadOnly) && f.size() < (1 << 20)) {
            const QByteArray bytes = f.readAll();
            if (!bytes.contains('\0')) {
                ours = true;
                for (const QByteArray& l : bytes.split('\n')) {
                    if (!l.trimmed().startsWith('#'))
                        lines << l;
                }
                if (!lines.isEmpty() && lines.last().trimmed().isEmpty())
                    lines.removeLast();
            }
        }
    }
    const QDir base = QFileInfo(path).dir();
    for (int k = 0; k < count; ++k) {
        QPixmap pm;
        if (ours) {
            if (k < lines.size())
                pm = entryPixmap(QString::fromUtf8(lines[k]), base);
        } else if (defaultName) {
            pm = builtIn(k);
        }
        set.pixmaps_ << (pm.isNull() ? neutral() : pm);
    }
    return set;
}

QPixmap FolderIconSet::pixmap(int number) const {
    if (number < 0 || number >= count())
        return neutral();
    return pixmaps_[number];
}

}  // namespace fm
