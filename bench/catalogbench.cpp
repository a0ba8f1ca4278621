// Times the save catalogue on a folder of many saves: listing it, then deleting every save for good.
//   kalpenor-catalogbench [SAVES_TO_LIST] [SAVES_TO_DELETE]     (defaults 2000 and 500)
#include "engine/DeleteSaves.h"
#include "engine/Reporting.h"
#include "engine/SaveList.h"
#include "util/IniFile.h"
#include "util/Prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Answers Yes to the one question of DeleteAllSaves.
class YesPrompter : public Utils::Prompter
{
public:
    Utils::MsgButton show(const Utils::MessageBoxRequest&) override { return Utils::MsgButton::Yes; }
};

// Each save as MakeSave leaves it: a descriptor, two archives and an export.
void makeSaves(const QString& folder, int count)
{
    // Each save gets its own base name, e.g. i = 3 gives "Sauvegarde_3-1700000003", and every file
    // of that save starts with it.
    for (int i = 0; i < count; ++i) {
        const QString base = QStringLiteral("Sauvegarde_%1-%2").arg(i).arg(1700000000 + i);
        IniFile ini(folder + base + ".ini");
        ini.writeString("Dirs", base + "0", "/home/u/Documents/");
        ini.writeString("Dirs", base + "1", "/home/u/Images/");
        ini.writeString("Keys", base + "0", "HKEY_CURRENT_USER\\Software\\Exemple");
        ini.writeString("General", "Name", QStringLiteral("Sauvegarde %1").arg(i));
        ini.writeString("General", "Date", "21/02/2011 10:28:41");
        ini.save();
        // Opening for writing creates each file empty; nothing is written into it.
        for (const char* item : {"0.zip", "1.zip", "0.reg"}) {
            QFile f(folder + base + item);
            f.open(QIODevice::WriteOnly);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int toList = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int toDelete = argc > 2 ? std::atoi(argv[2]) : 500;
    YesPrompter prompter;
    Utils::setPrompter(&prompter);
    // Deleting for good keeps the timing off any trash folder.
    MainFunctions::SetUseRecycleBin(false);

    QTemporaryDir dir;
    // The trailing slash matters: makeSaves and the calls below join file names straight onto this
    // path.
    const QString folder = dir.path() + '/';
    makeSaves(folder, toList);
    MainFunctions::SaveList list;
    QElapsedTimer timer;
    timer.start();
    MainFunctions::LoadSaveList(list, folder, true);
    const qint64 listMs = timer.elapsed();
    std::printf("LoadSaveList of %d saves: %lld ms (%d rows)\n", toList, static_cast<long long>(listMs), list.count());

    // A second folder, so the saves deleted are not the ones whose listing was timed above.
    QTemporaryDir dir2;
    const QString folder2 = dir2.path() + '/';
    makeSaves(folder2, toDelete);
    MainFunctions::LoadSaveList(list, folder2, true);
    // The timer restarts only after the list is loaded, so just the deletion is measured.
    timer.restart();
    MainFunctions::DeleteAllSaves(list, folder2);
    const qint64 deleteMs = timer.elapsed();
    // The count of files still in the folder shows whether the deletion left any saves behind.
    std::printf("DeleteAllSaves of %d saves: %lld ms (%lld files left)\n", toDelete, static_cast<long long>(deleteMs),
                static_cast<long long>(QDir(folder2).entryList(QDir::Files).size()));
    // The prompter is unset before it goes out of scope, so the global never points at a destroyed
    // object.
    Utils::setPrompter(nullptr);
    return 0;
}
