/*
 * Locates the help manual, prefers an installed copy, and otherwise writes the embedded resource
 * to the cache directory. openHelpFile hands that file to the desktop opener and falls back to the
 * in-process window. showTopic always uses the window, which is created on demand and deleted on
 * close. When a request hook is set, both functions send their topic to it instead, with an empty
 * topic meaning the whole file.
 */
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

#include "core/install_layout.h"
#include "platform/qt_shell.h"
#include "ui/app_icon.h"

// The resources of a static library are registered by hand.
static void initHelpResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this wrapper sits at global
    // scope.
    Q_INIT_RESOURCE(help_docs);
}

namespace fm::help {
namespace {

const QString kResource = QStringLiteral(":/help/fmr.html");

// The function-local static exists before first use; an empty std::function means no hook is set.
std::function<void(const QString&)>& hook() {
    static std::function<void(const QString&)> h;
    return h;
}

QByteArray manualBytes() {
    initHelpResources();
    QFile f(kResource);
    // An empty array means the resource could not be opened; documentPath then reports no manual.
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
    // An existing copy identical to the resource is reused without rewriting; a differing or
    // missing copy is replaced.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return path;
    existing.close();
    QSaveFile out(path);
    // QSaveFile writes to a temporary file and only commit() replaces the target, so a failure at
    // any step leaves the earlier file in place and returns empty.
    if (!QDir().mkpath(dir) || !out.open(QIODevice::WriteOnly) ||
        out.write(bytes) != bytes.size() || !out.commit())
        return {};
    return path;
}

namespace {

// One help window for the program, made on first use and gone when closed; it
// belongs to the help facility, not to any window.
HelpWindow* helpWindow() {
    // The QPointer becomes null once WA_DeleteOnClose deletes the window, so the next request
    // builds a new one.
    static QPointer<HelpWindow> window;
    if (!window)
        window = new HelpWindow;
    return window;
}

}  // namespace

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
    // This fallback runs when there is no file or the opener fails, and shows the manual from its
    // top.
    if (path.isEmpty() || !QtShell().openDocument(path.toStdString()))
        helpWindow()->showTopic(QString());
}

void showTopic(const QString& topic) {
    if (hook()) {
        hook()(topic);
        return;
    }
    helpWindow()->showTopic(topic);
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
        // Centring happens only when the window is hidden; a visible window keeps its place.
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
