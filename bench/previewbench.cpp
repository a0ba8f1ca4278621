// Times the preview of a restore: the plan of a save (archive directories, exports, the registry) and its
// window, shown. Prints the two figures and their sum in milliseconds, the median of the runs.
//
//   kalpenor-previewbench SAVES_FOLDER DESCRIPTOR [RUNS]
#include "engine/RestorePlan.h"
#include "engine/SaveList.h"
#include "ui/TfmRestorePreview.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kalpenor-previewbench SAVES_FOLDER DESCRIPTOR [RUNS]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString descriptor = QString::fromLocal8Bit(argv[2]);
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    MainFunctions::SaveList list;
    MainFunctions::LoadSaveList(list, folder, true);
    for (int i = 0; i < list.count(); ++i)
        if (list.rows()[i].iniFile == descriptor)
            list.select(i);
    if (!list.selectedRow()) {
        std::fprintf(stderr, "no such save\n");
        return 3;
    }

    std::vector<qint64> plans, windows, totals;
    qsizetype changes = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        MainFunctions::RestorePlan plan;
        MainFunctions::PlanRestore(list, folder, {false, true, false, true}, &plan);
        const qint64 planned = clock.elapsed();
        changes = plan.changes.size();
        TfmRestorePreview preview(plan);
        preview.show();
        QCoreApplication::processEvents();
        preview.repaint(); // the first picture, drawn

        const qint64 total = clock.elapsed();
        plans.push_back(planned);
        windows.push_back(total - planned);
        totals.push_back(total);
    }
    const auto median = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("changes %lld  plan %lld ms  window %lld ms  total %lld ms\n", static_cast<long long>(changes),
                static_cast<long long>(median(plans)), static_cast<long long>(median(windows)),
                static_cast<long long>(median(totals)));
    return 0;
}
