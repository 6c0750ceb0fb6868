// The library window's file pane on a large folder: how long until 10,000
// files are listed, and how long one scrolled frame takes in each view
// style. Runs offscreen unless a display is chosen.
//   file_pane_bench [file count]
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "manager/file_pane.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds per frame while scrolling page by page through the view.
double scrollFrames(QAbstractItemView* view, double* worst) {
    QScrollBar* bar = view->verticalScrollBar();
    if (bar->maximum() == 0)
        bar = view->horizontalScrollBar();
    std::vector<double> frames;
    QElapsedTimer t;
    for (int v = 0; v <= bar->maximum() && frames.size() < 200; v += std::max(1, bar->pageStep())) {
        t.start();
        bar->setValue(v);
        view->viewport()->repaint();
        frames.push_back(t.nsecsElapsed() / 1e6);
    }
    *worst = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    return median(frames);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;

    QTemporaryDir dir;
    const char* kinds[] = {".zip", ".exe", ".pdf", ".txt", ".png", ".tar.gz", ".iso", ""};
    for (int i = 0; i < count; ++i) {
        const std::string name = dir.path().toStdString() + "/download-" + std::to_string(i) +
                                 kinds[i % (sizeof kinds / sizeof *kinds)];
        std::ofstream(name) << std::string(i % 4096, 'x');
    }

    {
        // The two halves: reading on the worker, filling the model on the
        // window's thread.
        fm::DirectoryLister lister;
        QVector<fm::FileEntry> got;
        QObject::connect(
            &lister, &fm::DirectoryLister::listed,
            [&](quint64, const QString&, const QVector<fm::FileEntry>& e) { got = e; });
        QElapsedTimer t;
        t.start();
        lister.list(1, dir.path() + "/");
        const double read = t.nsecsElapsed() / 1e6;
        fm::FileListModel model;
        t.restart();
        model.setEntries(got);
        std::printf("read on the worker: %.1f ms; model filled and sorted: %.1f ms\n", read,
                    t.nsecsElapsed() / 1e6);
    }

    fm::FilePane pane;
    pane.resize(800, 600);
    pane.show();
    QCoreApplication::processEvents();

    std::vector<double> loads;
    for (int run = 0; run < 5; ++run) {
        pane.setDirectory(run % 2 ? QString() : dir.path() + "/");
        while (pane.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (run % 2)
            continue;
        QElapsedTimer t;
        t.start();
        pane.setDirectory(dir.path() + "/");
        while (pane.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        pane.view()->viewport()->repaint();
        loads.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("files: %d\n", pane.fileCount());
    std::printf("listed and painted (details), median of %zu: %.1f ms\n", loads.size(),
                median(loads));

    QElapsedTimer t;
    t.start();
    pane.refresh();
    while (pane.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf("F5 refresh keeping the selection: %.1f ms\n", t.nsecsElapsed() / 1e6);

    // The window's thread stays free during a load: the longest gap between
    // two turns of the event loop while the list is read.
    pane.setDirectory(QString());
    while (pane.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    pane.setDirectory(dir.path() + "/");
    double longestGap = 0;
    QElapsedTimer gap;
    gap.start();
    while (pane.isLoading()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longestGap = std::max(longestGap, gap.nsecsElapsed() / 1e6);
        gap.restart();
    }
    std::printf("longest event-loop gap while loading: %.1f ms (includes the model reset)\n",
                longestGap);

    const struct {
        fm::FilePane::Style style;
        const char* name;
    } styles[] = {{fm::FilePane::Style::Details, "details"},
                  {fm::FilePane::Style::List, "list"},
                  {fm::FilePane::Style::SmallIcons, "small icons"},
                  {fm::FilePane::Style::LargeIcons, "large icons"}};
    for (const auto& s : styles) {
        pane.setViewStyle(s.style);
        QElapsedTimer layout;
        layout.start();
        QCoreApplication::processEvents();
        pane.view()->viewport()->repaint();
        const double first = layout.nsecsElapsed() / 1e6;
        double worst = 0;
        const double frame = scrollFrames(pane.view(), &worst);
        std::printf("%-12s switch %.1f ms, scroll frame median %.2f ms, worst %.2f ms\n", s.name,
                    first, frame, worst);
    }
    return 0;
}
