// Times the opening of a large save and its comparison with the disk: two folders of many small files are
// saved once (untimed), then opened, listed whole (every archive's central directory read, the tree built and
// walked) and compared by size and time, then by content.
//   kalpenor-browsebench [ENTRIES] [RUNS]     (defaults 100000 and 3; the median run is printed)
#include "engine/CompareSave.h"
#include "engine/MakeSave.h"
#include "engine/Reporting.h"
#include "engine/SaveContents.h"
#include "util/Prompter.h"
#include "zip/ZipMaster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Answers the questions of the save, which has none here.
class IgnorePrompter : public Utils::Prompter
{
public:
    Utils::MsgButton show(const Utils::MessageBoxRequest&) override { return Utils::MsgButton::Ignore; }
};

// count files of a few bytes, a thousand to a folder.
void makeTree(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + QStringLiteral("/d%1").arg(i / 1000, 3, 10, QChar('0'));
        if (i % 1000 == 0)
            QDir().mkpath(sub);
        QFile file(sub + QStringLiteral("/fichier %1.txt").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(i));
    }
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    IgnorePrompter prompter;
    Utils::setPrompter(&prompter);
    MainFunctions::SetProgressCallbacks([](const QString&) {}, [](int, int) {}, [](int, int) {});

    QTemporaryDir dir;
    const QString tree = dir.path() + "/tree";
    const QString saves = dir.path() + "/saves";
    // Two saved folders: one folder may hold at most kFileLimit files.
    makeTree(tree + "/un", entries / 2);
    makeTree(tree + "/deux", entries - entries / 2);
    QDir().mkpath(saves);
    ZipMaster zip;
    QStringList folders{tree + "/un", tree + "/deux"};
    const QString descriptor = MainFunctions::MakeSave("Banc", saves, folders, 0, zip, {});
    const QString name = QDir(saves).entryList({"*.ini"}).value(0);
    if (descriptor.isEmpty() || name.isEmpty()) {
        std::fprintf(stderr, "the save could not be made\n");
        return 1;
    }

    std::vector<qint64> openMs, readMs, listMs, compareMs, contentMs;
    int nodes = 0;
    int differences = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        MainFunctions::SaveContents contents;
        QString problem;
        contents.open(saves, name, &problem);
        openMs.push_back(timer.restart());
        for (int root : contents.roots())
            contents.load(root);
        readMs.push_back(timer.restart());
        // What a view showing every row would ask for.
        nodes = 0;
        const std::function<void(int)> walk = [&](int index) {
            ++nodes;
            (void)contents.fullPath(index);
            for (int child : contents.node(index).children)
                walk(child);
        };
        for (int root : contents.roots())
            walk(root);
        listMs.push_back(timer.restart());
        MainFunctions::SaveComparison bySizeAndTime;
        MainFunctions::CompareSave(contents, {}, bySizeAndTime);
        compareMs.push_back(timer.restart());
        MainFunctions::SaveComparison byContent;
        MainFunctions::CompareSave(contents, {true}, byContent);
        contentMs.push_back(timer.restart());
        differences = int(byContent.added().size()) + (byContent.differs(contents.roots().front()) ? 1 : 0);
    }
    std::printf("save of %d files: %d nodes, %d differences\n", entries, nodes, differences);
    std::printf("open (descriptor): %lld ms\n", static_cast<long long>(median(openMs)));
    std::printf("read (directories read, tree built): %lld ms\n", static_cast<long long>(median(readMs)));
    std::printf("walk (every node's full path): %lld ms\n", static_cast<long long>(median(listMs)));
    std::printf("compare by size and time: %lld ms\n", static_cast<long long>(median(compareMs)));
    std::printf("compare by content: %lld ms\n", static_cast<long long>(median(contentMs)));
    Utils::setPrompter(nullptr);
    return 0;
}
