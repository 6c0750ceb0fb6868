#include "ui/help_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QUrl>

#include "ui/app_icon.h"
#include "platform/qt_shell.h"
#include "core/install_layout.h"

// The resources of a static library are registered by hand.
static void initHelpResources() {
    Q_INIT_RESOURCE(help_docs);
}

namespace fm::help {
namespace {

const QString kResource = QStringLiteral(":/help/fmr.html");

std::function<void(const QString&)>& hook() {
    static std::function<void(const QString&)> h;
    return h;
}

QByteArray manualBytes() {
    initHelpResources();
    QFile f(kResource);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

QString documentPath() {
    const std::string installed =
        layout::helpDocument(QCoreApplication::applicationDirPath().toStdString() + "/");
    if (!installed.empty())
        return QFileInfo(QString::fromStdString(installed)).canonicalFilePath();
    const QByteArray bytes = manualBytes();
    if (bytes.isEmpty())
        return {};
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                        QStringLiteral("/fetchmoor/help");
    const QString path = dir + QStringLiteral("/fmr.html");
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return path;
    existing.close();
    QSaveFile out(path);
    if (!QDir().mkpath(dir) || !out.open(QIODevice::WriteOnly) ||
        out.write(bytes) != bytes.size() || !out.commit())
        return {};
    return path;
}

void setRequestHook(std::function<void(const QString&)> h) {
    hook() = std::move(h);
}

void openHelpFile() {
    if (hook()) {
        hook()(QString());
        return;
    }
    // The desktop's opener, as for any document; when it has no browser for
    // HTML, the manual shows in our own window.
    const QString path = documentPath();
    if (path.isEmpty() || !QtShell().openDocument(path.toStdString()))
        HelpWindow::instance()->showTopic(QString());
}

void showTopic(const QString& topic) {
    if (hook()) {
        hook()(topic);
        return;
    }
    HelpWindow::instance()->showTopic(topic);
}

HelpWindow* HelpWindow::instance() {
    static QPointer<HelpWindow> window;
    if (!window)
        window = new HelpWindow;
    return window;
}

HelpWindow::HelpWindow() : QTextBrowser(nullptr) {
    initHelpResources();
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Fetchmoor Help"));
    setWindowIcon(programIcon());
    setAttribute(Qt::WA_DeleteOnClose);
    setOpenExternalLinks(true);
    resize(720, 640);
    setSource(QUrl(QStringLiteral("qrc:/help/fmr.html")));
}

void HelpWindow::showTopic(const QString& topic) {
    if (!isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
    }
    if (topic.isEmpty())
        verticalScrollBar()->setValue(0);
    else
        scrollToAnchor(topic);
    raise();
    activateWindow();
}

}  // namespace fm::help
