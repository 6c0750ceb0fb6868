// Renders the program's icon as PNG files for the hicolor theme:
//   fetchmoor_icon_renderer OUTPUT_DIR SIZE...
// writes OUTPUT_DIR/<size>x<size>/apps/fetchmoor.png for each size. The
// drawing is the one the running program uses for its windows and tray.
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "ui/app_icon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    // Painting on an image needs neither a display nor an application object.
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        const QString file = dir + QStringLiteral("/fetchmoor.png");
        if (size <= 0 || !QDir().mkpath(dir) || !fm::programImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "Unable to write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
