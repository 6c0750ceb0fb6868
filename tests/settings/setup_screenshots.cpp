// Writes pictures of every Options tab and every wizard page:
//   xvfb-run -a -s "-screen 0 1280x800x24" setup_screenshots docs/screenshots
// An optional suffix goes into each file name, and "dark" as third argument
// paints everything in a dark palette, to check the dialogs at twice the
// scale (QT_SCALE_FACTOR=2) and in dark themes:
//   ... env QT_SCALE_FACTOR=2 setup_screenshots /tmp/shots -2x-dark dark
// A fresh profile with a small library and fake installations is used, so the
// pictures do not depend on the machine.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "settings/tfrm_config.h"
#include "settings/tfrm_preferences.h"
#include "settings/tfrm_progress.h"
#include "setup_test_support.h"
#include "support/dark_palette.h"
#include "support/temp_profile.h"

namespace {

void save(QWidget* w, const QString& file) {
    QCoreApplication::processEvents();
    QTest::qWait(50);
    if (!w->grab().save(file))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

void install(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
}

using fm::test::darkPalette;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QString suffix = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (argc > 3 && QLatin1String(argv[3]) == QLatin1String("dark"))
        QApplication::setPalette(darkPalette());
    QDir().mkpath(out);

    fm::test::TempProfile profile;
    fm::test::ConfigHome config(profile.dir());
    fm::test::HelpRecorder help;  // nothing opens
    fm::test::ScriptedPrompter prompter;
    fm::test::writeText(profile.path("headers.ini"),
                        "[Main]\nNumHeads=3\n[Header1]\nName=Software\nLocation=/x/\n"
                        "[Header2]\nName=Documents\nLocation=/y/\n"
                        "[Header3]\nName=Multimedia\nLocation=/z/\n");
    fm::test::writeText(profile.path("Software.ini"),
                        "[Main]\nNumCats=3\n[Cat1]\nName=Utilities\n[Cat2]\nName=Games\n"
                        "[Cat3]\nName=Drivers\n");
    fm::test::writeText(profile.path("dlmain.ini"),
                        "[VirusScanner]\nCommandLine=/usr/bin/clamscan\nParameters=--infected\n"
                        "[ToolBar]\nBrowser=1\nBrowserCL=/usr/bin/firefox\n");

    fm::TfrmPreferences options(prompter);
    options.show();
    auto* tabs = options.findChild<QTabWidget*>(QStringLiteral("tabctrlOptions"));
    const char* names[] = {"general", "management", "download", "virus", "toolbar"};
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        save(&options,
             out + QStringLiteral("/options-%1-%2%3.png").arg(i + 1).arg(names[i], suffix));
    }
    options.hide();

    const std::string tree = profile.dir() + "tree/";
    install(tree + "usr/bin/firefox");
    install(tree + "usr/bin/chromium");
    install(tree + "usr/bin/clamscan");
    install(tree + "usr/bin/clamdscan");
    fm::TfrmProgress progress;
    progress.begin();
    progress.setProgress(4213);
    save(&progress, out + QStringLiteral("/wizard-progress%1.png").arg(suffix));
    progress.end();

    auto* wizard = new fm::TfrmConfig(prompter);
    wizard->setSearchRoots({tree});
    wizard->setProgressBox(&progress);
    wizard->show();
    auto* next = wizard->findChild<QPushButton*>(QStringLiteral("cmdNext"));
    for (int page = 1; page <= 5; ++page) {
        save(wizard, out + QStringLiteral("/wizard-%1%2.png").arg(page).arg(suffix));
        next->click();
    }
    delete wizard;
    return 0;
}
