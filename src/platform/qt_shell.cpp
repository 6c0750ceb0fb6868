#include "platform/qt_shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/no_replace_rename.h"
#include "platform/qt_strings.h"

namespace fm {

namespace {

// "http://x", "mailto:a@b", "file:///x" — but not a path, which starts with '/'.
bool hasScheme(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(text).hasMatch();
}

}  // namespace

bool QtShell::startProgram(const std::string& program, const std::vector<std::string>& args) {
    if (program.empty())
        return false;
    QStringList list;
    for (const std::string& a : args)
        list << toQ(a);
    return QProcess::startDetached(toQ(program), list);
}

bool QtShell::openDocument(const std::string& pathOrUrl) {
    const QString text = toQ(pathOrUrl);
    if (text.isEmpty())
        return false;
    // A file URL of the absolute path: the opener never sees a leading '-'.
    const QUrl url = !text.startsWith(QLatin1Char('/')) && hasScheme(text)
                         ? QUrl(text, QUrl::StrictMode)
                         : QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
    if (!url.isValid())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(url);

    // The process outlives this call when the opener keeps running (it runs
    // the program itself on desktops it does not know); it frees itself.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError e) {
                         if (e == QProcess::FailedToStart)
                             process->deleteLater();
                     });
    QEventLoop loop;
    bool ended = false;
    bool succeeded = false;
    QObject::connect(process, &QProcess::finished, &loop, [&](int code, QProcess::ExitStatus st) {
        ended = true;
        succeeded = st == QProcess::NormalExit && code == 0;
        loop.quit();
    });
    QObject::connect(process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            ended = true;
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(openerWaitMs_);
    process->start();
    if (!ended)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return ended ? succeeded : true;
}

bool QtShell::deletePath(const std::string& path, bool toTrash) {
    const QString p = toQ(path);
    const QFileInfo info(p);
    if (!info.exists() && !info.isSymLink())
        return false;
    if (toTrash)
        return QFile::moveToTrash(p);
    // A link goes by itself; its target is not ours to remove.
    if (info.isDir() && !info.isSymLink())
        return QDir(p).removeRecursively();
    return QFile::remove(p);
}

bool QtShell::movePath(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    // Never onto something already there: a rename would replace it.
    const int err = renameNoReplace(from, to);
    if (err != EXDEV)
        return err == 0;
    // Another file system: copy everything, and only then remove the source.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec)))
        return false;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return false;
    }
    fs::remove_all(from, ec);
    return !ec;
}

}  // namespace fm
