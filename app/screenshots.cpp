// Takes the README's pictures from the real program: builds its two windows, fills them through their
// controls, makes real saves into a temporary registry store and folders, and grabs the windows; then the
// main window in each of its six looks, and last the preview of a restore after changes to the saved files.
//
//   kalpenor-screenshots OUTDIR     (on the offscreen platform, or any other)
#include "engine/Schedule.h"
#include "skin/SkinData.h"
#include "ui/SettingsStore.h"
#include "ui/TfmLogAction.h"
#include "ui/TfmMain.h"
#include "util/Utils.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "kalpenor-screenshots: %s\n", qPrintable(why));
    std::exit(1);
}

template <typename T> T* control(QWidget& window, const char* name)
{
    auto* widget = window.findChild<T*>(QLatin1String(name));
    if (!widget)
        fail(QStringLiteral("no control %1 of the expected kind in %2").arg(name, window.objectName()));
    return widget;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        fail(QStringLiteral("cannot write %1").arg(path));
}

// Bytes that deflate works on for a while, as photos or videos would make it.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

void save(QWidget& window, const QString& path)
{
    const QPixmap picture = window.grab();
    if (picture.isNull() || !picture.save(path))
        fail(QStringLiteral("cannot write %1").arg(path));
    std::printf("%s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
}

// Clicks the button and lets the event loop run until the work it started is over.
void clickAndSettle(QAbstractButton* button)
{
    button->click();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Adds an entry to one of the save tab's lists as the user does: typed into the edit field below the list,
// then "Ajouter". Without those controls, the entry goes into the list box itself.
void addToList(QWidget& window, const char* list, const char* edit, const char* button, const QString& entry)
{
    auto* field = window.findChild<QLineEdit*>(QLatin1String(edit));
    auto* add = window.findChild<QAbstractButton*>(QLatin1String(button));
    if (field && add) {
        field->setText(entry);
        clickAndSettle(add);
        field->clear();
    } else {
        control<QListWidget>(window, list)->addItem(entry);
    }
}

// Takes the last entry out of a list: selected, then "Supprimer" (or out of the list box itself).
void removeLastFromList(QWidget& window, const char* list, const char* button)
{
    auto* box = control<QListWidget>(window, list);
    if (auto* remove = window.findChild<QAbstractButton*>(QLatin1String(button))) {
        box->setCurrentRow(box->count() - 1);
        clickAndSettle(remove);
    } else {
        delete box->takeItem(box->count() - 1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        fail(QStringLiteral("usage: kalpenor-screenshots OUTDIR"));
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // A registry store, a trash and folders of their own: the user's are never touched.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/kalpenor-XXXXXX"));
    if (!work.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString home = work.path();
    qputenv("KALPENOR_REGISTRY", (work.path() + QStringLiteral("/registre")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (work.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("TEMP", work.path().toLocal8Bit()); // where the skin files are written
    // A home of its own, with a Wine prefix and a Steam game's, for the options tab's list of registries.
    qputenv("HOME", work.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (work.path() + QStringLiteral("/config")).toLocal8Bit());
    qunsetenv("WINEPREFIX");
    const QString steamApps = home + QStringLiteral("/.local/share/Steam/steamapps");
    for (const QString& prefix :
         {home + QStringLiteral("/.wine"), steamApps + QStringLiteral("/compatdata/123450/pfx")}) {
        for (const char* hive : {"system.reg", "user.reg", "userdef.reg"})
            writeFile(prefix + u'/' + QLatin1String(hive), "WINE REGISTRY Version 2\n");
    }
    writeFile(steamApps + QStringLiteral("/appmanifest_123450.acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\t\"123450\"\n\t\"name\"\t\t\"Mon Jeu\"\n}\n");

    const QString documents = home + QStringLiteral("/Documents");
    writeFile(documents + QStringLiteral("/Factures/2024-03 Électricité.pdf"), noise(180000));
    writeFile(documents + QStringLiteral("/Factures/2024-04 Eau.pdf"), noise(95000));
    writeFile(documents + QStringLiteral("/Courrier/Lettre au notaire.odt"), QByteArray(40000, 'a'));
    writeFile(documents + QStringLiteral("/Comptes 2024.ods"), QByteArray(60000, 'b'));
    const QString videos = home + QStringLiteral("/Vidéos");
    for (int i = 1; i <= 4; ++i)
        writeFile(videos + QStringLiteral("/Vacances/séquence-%1.mov").arg(i), noise(24 << 20));
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kalpenor\\Exemple");
    const QString reg = Utils::GetSystemDir() + QStringLiteral("kalpenor-reg");
    if (Utils::ExecAndWait(reg, QStringLiteral("ADD \"%1\" /v Langue /d fr /f").arg(key), true, 0) != 0 ||
        Utils::ExecAndWait(reg, QStringLiteral("ADD \"%1\" /v Niveau /t REG_DWORD /d 9 /f").arg(key), true, 0) != 0)
        fail(QStringLiteral("the registry tool failed"));

    // The pictures show the design's start, never a settings file left beside this program: a new file of
    // their own, which an automatic save every evening serves (its timer written as the program writes it,
    // no user manager told), the last one ended well yesterday.
    qputenv("XDG_STATE_HOME", (work.path() + QStringLiteral("/state")).toLocal8Bit());
    const QString settingsFile = work.path() + QStringLiteral("/Kalpenor.ini");
    SettingsPlace::setSettingsFileOverride(settingsFile);
    const MainFunctions::SaveSchedule evening{MainFunctions::SaveSchedule::Kind::Daily, 1, 21, 30};
    QDir().mkpath(MainFunctions::ScheduleUnitFolder());
    writeFile(MainFunctions::ScheduleUnitFolder() + u'/' + QLatin1String(MainFunctions::kScheduleTimerName),
              MainFunctions::ScheduleTimerText(evening));
    writeFile(MainFunctions::ScheduleUnitFolder() + u'/' + QLatin1String(MainFunctions::kScheduleServiceName),
              MainFunctions::ScheduleServiceText(Utils::GetSystemDir() + QStringLiteral("kalpenor-cli"), settingsFile));
    MainFunctions::ScheduledRun lastRun;
    lastRun.end = QDateTime(QDate::currentDate().addDays(-1), QTime(21, 30, 41));
    MainFunctions::WriteScheduledRun(lastRun);
    TfmMain fmMain;
    TfmLogAction fmLogAction(&fmMain);
    fmMain.show();
    QApplication::processEvents();

    // The boxes that end a save are answered as a user would: with their default button.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->defaultButton() ? box->defaultButton()->click() : box->accept();
    });
    boxCloser.start(50);

    auto* pages = control<QTabWidget>(fmMain, "PageControl");
    pages->setCurrentWidget(control<QWidget>(fmMain, "tsSave"));
    control<QLineEdit>(fmMain, "eDirDestinationSave")->setText(home + QStringLiteral("/Sauvegardes"));
    for (const QString& folder : {documents, videos})
        addToList(fmMain, "lbDirForSave", "eDirForAddToSaveList", "btAddDir", folder);
    addToList(fmMain, "lbKeyForSave", "eKeyForAddToSaveList", "btAddKey", key);
    control<QLineEdit>(fmMain, "eNameForSave")->setText(QStringLiteral("Documents et vidéos"));
    save(fmMain, out + QStringLiteral("/save-tab.png"));

    // The status panel is caught in the middle of the videos' archive.
    auto* status = control<QWidget>(fmMain, "pStatus");
    auto* current = control<QProgressBar>(fmMain, "pbStatus");
    auto* total = control<QProgressBar>(fmMain, "pbStatusTotal");
    bool statusTaken = false;
    QTimer statusWatcher;
    QObject::connect(&statusWatcher, &QTimer::timeout, [&] {
        if (!statusTaken && status->isVisible() && total->value() >= 1 && current->value() >= 40 &&
            current->value() < 90) {
            statusTaken = true;
            save(fmMain, out + QStringLiteral("/status-panel.png"));
        }
    });
    statusWatcher.start(10);
    clickAndSettle(control<QAbstractButton>(fmMain, "btMakeSave"));
    statusWatcher.stop();
    if (!statusTaken)
        fail(QStringLiteral("the status panel was never seen halfway through a save"));

    // A second save, of the documents alone, so that the restore tab lists two.
    removeLastFromList(fmMain, "lbDirForSave", "btDelDir");
    control<QLineEdit>(fmMain, "eNameForSave")->setText(QStringLiteral("Documents"));
    clickAndSettle(control<QAbstractButton>(fmMain, "btMakeSave"));

    control<QLineEdit>(fmMain, "eDirWhereSave")->setText(home + QStringLiteral("/Sauvegardes"));
    pages->setCurrentWidget(control<QWidget>(fmMain, "tsRestore"));
    QApplication::processEvents();
    auto* saves = control<QAbstractItemView>(fmMain, "JvListView");
    if (saves->model()->rowCount() != 2)
        fail(QStringLiteral("the restore tab lists %1 saves, not 2").arg(saves->model()->rowCount()));
    saves->setCurrentIndex(saves->model()->index(0, 0));
    QApplication::processEvents();
    save(fmMain, out + QStringLiteral("/restore-tab.png"));

    pages->setCurrentWidget(control<QWidget>(fmMain, "tsSettings"));
    control<QSpinBox>(fmMain, "seKeepSaves")->setValue(7);
    QApplication::processEvents();
    save(fmMain, out + QStringLiteral("/options-tab.png"));

    // The list of registries open over the tab, as the user sees it when choosing a game's prefix.
    auto* registries = control<QComboBox>(fmMain, "cbRegistry");
    registries->showPopup();
    QApplication::processEvents();
    QWidget* popup = registries->view()->window();
    QPixmap withList = fmMain.grab();
    {
        QPainter painter(&withList);
        painter.drawPixmap(popup->geometry().topLeft() - fmMain.mapToGlobal(QPoint(0, 0)), popup->grab());
    }
    registries->hidePopup();
    if (registries->count() != 4 || !withList.save(out + QStringLiteral("/registry-list.png")))
        fail(QStringLiteral("the list of registries holds %1 items, or its picture cannot be written")
                 .arg(registries->count()));
    std::printf("%s (%dx%d)\n", qPrintable(out + QStringLiteral("/registry-list.png")), withList.width(),
                withList.height());

    fmLogAction.resize(fmMain.width(), 330);
    QApplication::processEvents();
    save(fmLogAction, out + QStringLiteral("/log-window.png"));

    // The main window in each look of the options tab's list: the save tab and the restore tab side by side.
    struct Look
    {
        int index;
        const char* name;
    };
    const Look looks[] = {{0, "normal"},       {1, "itunes"}, {2, "msn"},
                          {3, "green-purple"}, {4, "vista"},  {5, "office-2003"}};
    SkinData skin;
    for (const Look& look : looks) {
        ApplySkin(skin, look.index);
        QPixmap tabs[2];
        int tab = 0;
        for (const char* page : {"tsSave", "tsRestore"}) {
            pages->setCurrentWidget(control<QWidget>(fmMain, page));
            QApplication::processEvents();
            tabs[tab++] = fmMain.grab();
        }
        constexpr int gap = 12;
        QPixmap both(tabs[0].width() + gap + tabs[1].width(), std::max(tabs[0].height(), tabs[1].height()));
        both.fill(Qt::transparent);
        QPainter painter(&both);
        painter.drawPixmap(0, 0, tabs[0]);
        painter.drawPixmap(tabs[0].width() + gap, 0, tabs[1]);
        painter.end();
        const QString path = out + QStringLiteral("/look-%1.png").arg(QLatin1String(look.name));
        if (!both.save(path))
            fail(QStringLiteral("cannot write %1").arg(path));
        std::printf("%s (%dx%d)\n", qPrintable(path), both.width(), both.height());
    }
    ApplySkin(skin, 0);

    // Last, since it changes the saved folder and key: what restoring the documents would change now that a
    // file was edited, one removed, one added and a value changed, with every folder emptied and every file
    // and key overwritten.
    writeFile(documents + QStringLiteral("/Comptes 2024.ods"), QByteArray(62000, 'c'));
    QFile::remove(documents + QStringLiteral("/Factures/2024-04 Eau.pdf"));
    writeFile(documents + QStringLiteral("/Courrier/Brouillon.odt"), QByteArray(12000, 'd'));
    if (Utils::ExecAndWait(reg, QStringLiteral("ADD \"%1\" /v Niveau /t REG_DWORD /d 5 /f").arg(key), true, 0) != 0 ||
        Utils::ExecAndWait(reg, QStringLiteral("ADD \"%1\" /v Thème /d sombre /f").arg(key), true, 0) != 0)
        fail(QStringLiteral("the registry tool failed"));
    pages->setCurrentWidget(control<QWidget>(fmMain, "tsRestore"));
    const QModelIndexList documentsRow = saves->model()->match(saves->model()->index(0, 0), Qt::DisplayRole,
                                                               QStringLiteral("Documents"), 1, Qt::MatchExactly);
    if (documentsRow.isEmpty())
        fail(QStringLiteral("the restore tab does not list the save of the documents"));
    saves->setCurrentIndex(documentsRow.first());
    for (const char* option :
         {"cbCleanDirBeforeRestore", "cbEraseFileOnRestore", "cbCleanKeyBeforeRestore", "cbEraseKeyOnRestore"})
        control<QAbstractButton>(fmMain, option)->setChecked(true);
    QApplication::processEvents();
    bool previewTaken = false;
    QTimer previewWatcher;
    QObject::connect(&previewWatcher, &QTimer::timeout, [&] {
        auto* preview = QApplication::activeModalWidget();
        if (!preview || preview->objectName() != QLatin1String("fmRestorePreview"))
            return;
        previewWatcher.stop();
        previewTaken = true;
        // Widened as a user would, for the old and new data to show whole.
        preview->resize(880, preview->height());
        QApplication::processEvents();
        save(*preview, out + QStringLiteral("/restore-preview.png"));
        control<QAbstractButton>(*preview, "btClose")->click();
    });
    previewWatcher.start(50);
    clickAndSettle(control<QAbstractButton>(fmMain, "btPreviewRestore"));
    if (!previewTaken)
        fail(QStringLiteral("the preview of the restore never showed"));

    // The same save in its browser, every folder and key opened, the differences alone.
    bool browserTaken = false;
    QTimer browserWatcher;
    QObject::connect(&browserWatcher, &QTimer::timeout, [&] {
        auto* browser = QApplication::activeModalWidget();
        if (!browser || browser->objectName() != QLatin1String("fmSaveBrowser"))
            return;
        browserWatcher.stop();
        browserTaken = true;
        browser->resize(880, 460);
        control<QAbstractButton>(*browser, "cbOnlyDifferences")->setChecked(true);
        auto* tree = control<QTreeView>(*browser, "tvContents");
        for (int row = 0; row < tree->model()->rowCount(); ++row)
            tree->expand(tree->model()->index(row, 0));
        tree->expandAll();
        QApplication::processEvents();
        save(*browser, out + QStringLiteral("/browse.png"));
        control<QAbstractButton>(*browser, "btClose")->click();
    });
    browserWatcher.start(50);
    clickAndSettle(control<QAbstractButton>(fmMain, "btBrowseSave"));
    if (!browserTaken)
        fail(QStringLiteral("the browser of the save never showed"));
    return 0;
}
