// The library window's file pane on a large folder: how long until N files
// and their records are listed, the longest stall of the window's event
// loop meanwhile, and how long one scrolled frame takes in each view style.
// Runs offscreen unless a display is chosen.
//
//   file_pane_bench [file count ...]
//
// Without a count the figures are printed for 10,000, 30,000 and 100,000
// files. Targets at 100,000: listed and painted < 1 s, no gap over 50 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "library/records.h"
#include "library/short_date.h"
#include "manager/file_pane.h"

namespace {

// Takes its own copy to sort. An empty vector gives 0, and an even count gives the upper of the
// two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds per frame while scrolling page by page through the view.
double scrollFrames(QAbstractItemView* view, double* worst) {
    // Uses the vertical bar unless it has no range, and falls back to the horizontal one. Steps
    // one page at a time, at most 200 frames; max(1, pageStep) keeps the loop moving when the page
    // step is 0.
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

// Waits up to `slice` ms per turn for new events until the pane reports that its listing has
// arrived.
void waitLoaded(fm::FilePane& pane, int slice) {
    while (pane.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, slice);
}

// The longest gap between two turns of the event loop from setDirectory()
// until the pane has its list.
double longestGapWhileLoading(fm::FilePane& pane, const QString& dir, const QString& info) {
    // The pane is emptied and settled first, so the measured load starts from an empty pane and
    // not from one that is still loading.
    pane.setDirectory(QString());
    waitLoaded(pane, 5);
    double longest = 0;
    QElapsedTimer gap;
    gap.start();
    pane.setDirectory(dir, info);
    // Each turn handles events for at most 1 ms. The first gap also includes the time spent in
    // setDirectory() itself.
    while (pane.isLoading()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        gap.restart();
    }
    return longest;
}

void run(int count) {
    std::printf("\n=== %d files, each with a record (one in 1000 incomplete) ===\n", count);
    QTemporaryDir dir;
    QTemporaryDir profile;
    const QString folder = dir.path() + "/";
    const QString info = profile.path() + "/Programs-Utilities.ini";
    const char* kinds[] = {".zip", ".exe", ".pdf", ".txt", ".png", ".tar.gz", ".iso", ""};
    std::string records;
    // File names cycle through eight endings, including none; a file's contents are i mod 4096
    // bytes, so sizes run from 0 to 4095.
    for (int i = 0; i < count; ++i) {
        const std::string name =
            "download-" + std::to_string(i) + kinds[i % (sizeof kinds / sizeof *kinds)];
        std::ofstream(folder.toStdString() + name) << std::string(i % 4096, 'x');
        records += "[" + name + "]\nDesc=File number " + std::to_string(i) +
                   "\nSource=http://downloads.example.org/pub/" + name +
                   "\nOpenWhen=0\nPrompt=1\nPromptDays=10\nDelete=0\nDeleteDays=30\n"
                   "DateDownloaded=01/02/26\nScanWhenDone=0\nNotes=first\xFFsecond\n"
                   "LastOpened=Never\nLastScanned=Never\nOpenPrompt=1\n";
        // i mod 1000 == 7 marks files 7, 1007, 2007 and so on, so 10,000 files carry 10 incomplete
        // records.
        if (i % 1000 == 7)
            records += "Incomplete=" + std::to_string(i) + "/" + std::to_string(4 * i) + "\n";
    }
    std::ofstream(info.toStdString(), std::ios::binary) << records;

    {
        // The two halves: reading and sorting on the worker, then taking the
        // listing on the window's thread; beside it, sorting on the
        // window's thread as the model did before.
        fm::DirectoryLister lister;
        fm::FileListing got;
        QObject::connect(&lister, &fm::DirectoryLister::listed,
                         [&](quint64, const QString&, const fm::FileListing& l) { got = l; });
        QElapsedTimer t;
        t.start();
        // The first call is timed as the full read; the second repeats it with the info file
        // already parsed; the third passes no info file, so no records are read.
        lister.list(1, folder, info);
        const double read = t.nsecsElapsed() / 1e6;
        t.restart();
        lister.list(1, folder, info);
        const double again = t.nsecsElapsed() / 1e6;
        t.restart();
        lister.list(1, folder, QString());
        const double bare = t.nsecsElapsed() / 1e6;
        std::printf("worker, again (info file parsed): %.1f ms; without records: %.1f ms\n", again,
                    bare);
        fm::FileListModel sorted, unsorted;
        QVector<fm::FileEntry> shuffled = got.entries;
        // The copy is reversed so that setEntries() receives entries out of order, and its time
        // includes the sort.
        std::reverse(shuffled.begin(), shuffled.end());
        t.restart();
        sorted.setListing(got);
        const double take = t.nsecsElapsed() / 1e6;
        t.restart();
        unsorted.setEntries(shuffled);
        std::printf(
            "worker: read, records and sort %.1f ms; window thread: listing taken in "
            "%.1f ms (sorting there instead: %.1f ms)\n",
            read, take, t.nsecsElapsed() / 1e6);
    }

    fm::FilePane pane;
    pane.resize(800, 600);
    pane.show();
    QCoreApplication::processEvents();

    std::vector<double> loads;
    // Runs 0, 2 and 4 first show the folder, then time a reload of that same folder through to a
    // repaint; runs 1 and 3 only empty the pane. The median is therefore taken over three loads.
    for (int run = 0; run < 5; ++run) {
        pane.setDirectory(run % 2 ? QString() : folder, info);
        waitLoaded(pane, 50);
        if (run % 2)
            continue;
        QElapsedTimer t;
        t.start();
        pane.setDirectory(folder, info);
        waitLoaded(pane, 5);
        pane.view()->viewport()->repaint();
        loads.push_back(t.nsecsElapsed() / 1e6);
    }
    int incomplete = 0;
    // Counts the model's rows that are flagged incomplete, to compare with the records written
    // above.
    for (int r = 0; r < pane.fileCount(); ++r)
        incomplete += pane.model()->entry(r).incomplete ? 1 : 0;
    std::printf("files: %d (%d incomplete)\n", pane.fileCount(), incomplete);
    std::printf("listed and painted (details), median of %zu: %.1f ms\n", loads.size(),
                median(loads));

    QElapsedTimer t;
    t.start();
    // Timed from refresh() until loading ends.
    pane.refresh();
    waitLoaded(pane, 5);
    std::printf("F5 refresh keeping the selection: %.1f ms\n", t.nsecsElapsed() / 1e6);

    std::vector<double> gaps;
    for (int i = 0; i < 3; ++i)
        gaps.push_back(longestGapWhileLoading(pane, folder, info));
    std::printf("longest event-loop gap while loading, worst of 3: %.1f ms\n",
                *std::max_element(gaps.begin(), gaps.end()));

    const struct {
        fm::FilePane::Style style;
        const char* name;
    } styles[] = {{fm::FilePane::Style::Details, "details"},
                  {fm::FilePane::Style::List, "list"},
                  {fm::FilePane::Style::SmallIcons, "small icons"},
                  {fm::FilePane::Style::LargeIcons, "large icons"}};
    // For each style, the time to switch, lay out and repaint once is taken first, and then the
    // scroll frames, which step from value 0.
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
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is forced only when none is set, so a real display can be chosen
    // through the environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        // Arguments that are zero, negative or not numbers (for which atoi gives 0) are skipped.
        if (const int n = std::atoi(argv[i]); n > 0)
            counts.push_back(n);
    }
    if (counts.empty())
        counts = {10000, 30000, 100000};
    for (int count : counts)
        run(count);
    return 0;
}
