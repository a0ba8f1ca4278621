// Times skin changes over the real windows: the main window (lists filled, on its save tab) and the log
// window are shown, then every skin of the options tab's list is applied after every other, RUNS times over.
// A change is timed from the call of ApplySkin until both windows have painted themselves in the new look
// (the skin file written, read, applied, deleted, every widget polished again and the windows repainted).
//
//   kalpenor-skinbench [RUNS] [--limit MS]   (default 3 runs; with --limit, exit code 1 when a change
//                                            took longer than MS milliseconds)
#include "skin/SkinData.h"
#include "ui/TfmLogAction.h"
#include "ui/TfmMain.h"
#include "util/Utils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const char* const kItems[] = {"Normal", "iTunes", "MSN", "Green purple", "Vista", "Office 2003"};

// The processor time of this thread, in milliseconds: the work of a change, whatever else the machine does.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int runs = 3;
    double limit = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--limit" && i + 1 < argc)
            limit = QByteArray(argv[++i]).toDouble();
        else
            runs = std::max(1, arg.toInt());
    }

    // The skin files go to a folder of their own.
    QTemporaryDir temp;
    qputenv("TEMP", QFile::encodeName(temp.path()));

    TfmMain fmMain;
    TfmLogAction fmLogAction(&fmMain);
    for (const char* list : {"lbDirForSave", "lbKeyForSave"}) {
        if (auto* box = fmMain.findChild<QListWidget*>(QLatin1String(list))) {
            for (int i = 0; i < 200; ++i)
                box->addItem(QStringLiteral("/home/utilisateur/Documents/Dossier %1/").arg(i));
        }
    }
    fmMain.show();
    fmLogAction.show();
    QApplication::processEvents();

    SkinData skin;
    double lastCpu = 0;
    const auto change = [&](int index) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        ApplySkin(skin, index);
        QApplication::processEvents();
        fmMain.repaint();
        fmLogAction.repaint();
        lastCpu = threadCpuMs() - cpu;
        return clock.nsecsElapsed() / 1e6;
    };
    change(0);

    // Every ordered pair of looks, RUNS times: the time of each change, by the look it goes to.
    constexpr int looks = kSkinCount + 1;
    std::vector<double> byTarget[looks], cpuByTarget[looks];
    std::vector<double> all, allCpu;
    for (int run = 0; run < runs; ++run) {
        for (int from = 0; from < looks; ++from) {
            for (int to = 0; to < looks; ++to) {
                if (from == to)
                    continue;
                change(from);
                const double ms = change(to);
                byTarget[to].push_back(ms);
                cpuByTarget[to].push_back(lastCpu);
                all.push_back(ms);
                allCpu.push_back(lastCpu);
            }
        }
    }
    change(0);

    std::printf("%-14s %8s %8s %8s %8s %12s %8s\n", "to", "changes", "min ms", "median", "max ms", "cpu median",
                "cpu max");
    const auto row = [](const char* name, const std::vector<double>& t, const std::vector<double>& c) {
        std::printf("%-14s %8zu %8.1f %8.1f %8.1f %12.1f %8.1f\n", name, t.size(),
                    *std::min_element(t.begin(), t.end()), median(t), *std::max_element(t.begin(), t.end()), median(c),
                    *std::max_element(c.begin(), c.end()));
    };
    for (int to = 0; to < looks; ++to)
        row(kItems[to], byTarget[to], cpuByTarget[to]);
    row("all", all, allCpu);

    // Where the time goes: writing the skin file alone, and applying a loaded sheet with the repaint.
    std::vector<double> writing, applying;
    for (int run = 0; run < runs; ++run) {
        for (int index = 1; index <= kSkinCount; ++index) {
            const QString file = Utils::GetTempDir() + QStringLiteral("skin%1.skn").arg(index);
            QElapsedTimer clock;
            clock.start();
            Utils::ExtractResourceToFile(QStringLiteral("skin%1").arg(index), file);
            writing.push_back(clock.nsecsElapsed() / 1e6);
            skin.LoadFromFile(file);
            QFile::remove(file);
            clock.restart();
            skin.setActive(true);
            QApplication::processEvents();
            fmMain.repaint();
            fmLogAction.repaint();
            applying.push_back(clock.nsecsElapsed() / 1e6);
        }
    }
    change(0);
    std::printf("of which: writing a skin file %.1f ms, applying a sheet and repainting %.1f ms (medians)\n",
                median(writing), median(applying));

    const double worst = *std::max_element(all.begin(), all.end());
    if (limit > 0 && worst > limit) {
        std::printf("slowest change %.1f ms, over the %.0f ms goal\n", worst, limit);
        return 1;
    }
    return 0;
}
