// Times the main window at its two heavy jobs, the real window on the platform Qt is given (offscreen or
// X11):
//   kalpenor-mainwindowbench save FOLDER [RUNS]   a save of FOLDER made with "Créer la sauvegarde", against
//                                                 the same save by kalpenor-cli (beside this program), runs
//                                                 alternating; with the longest wait of the event loop
//   kalpenor-mainwindowbench list [SAVES]         the restore tab listing a folder of SAVES saves (default
//                                                 2000), the view's layout and paint included
//   kalpenor-mainwindowbench start [ITEMS] [RUNS] the start from a settings file of ITEMS folders and ITEMS
//                                                 keys (default 1000): the window created, its settings
//                                                 restored, shown and painted; then closed and the file written
#include "engine/Reporting.h"
#include "ui/SaveListView.h"
#include "ui/SettingsStore.h"
#include "ui/TfmLogAction.h"
#include "ui/TfmMain.h"
#include "util/IniFile.h"
#include "util/IniStore.h"
#include "util/Prompter.h"
#include "util/Pump.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Says OK to the final box instead of waiting for a click, and keeps what it said.
class AnsweringPrompter : public Utils::Prompter
{
public:
    Utils::MsgButton show(const Utils::MessageBoxRequest& request) override
    {
        last = request.text;
        return request.defaultButton;
    }
    QString last;
};

// The program's pump, timed: the longest stretch during which events waited for the engine, where it was,
// and the time spent in the pump itself (painting the status panel, the log window...).
class TimingPump : public Utils::Pump
{
public:
    TimingPump(const QLabel* status, const QProgressBar* current)
        : m_status(status)
        , m_current(current)
    {
        m_clock.start();
        Utils::setPump(this);
    }
    ~TimingPump() override { Utils::setPump(nullptr); }

    void processEvents() override
    {
        const qint64 start = m_clock.nsecsElapsed();
        if (m_lastEnd >= 0 && start - m_lastEnd > longestWait) {
            longestWait = start - m_lastEnd;
            longestWaitBefore = QStringLiteral("%1, current bar %2 % -> %3 %")
                                    .arg(m_status->text())
                                    .arg(m_lastPercent)
                                    .arg(m_current->value());
        }
        QCoreApplication::processEvents();
        m_lastEnd = m_clock.nsecsElapsed();
        m_lastPercent = m_current->value();
        inPump += m_lastEnd - start;
        ++calls;
    }

    qint64 longestWait = 0;
    QString longestWaitBefore; // the status line and the current bar around the longest wait
    qint64 inPump = 0;
    int calls = 0;

private:
    const QLabel* m_status;
    const QProgressBar* m_current;
    int m_lastPercent = 0;
    QElapsedTimer m_clock;
    qint64 m_lastEnd = -1;
};

// The log window as the engine reaches it, timed: what showing it and appending to it costs the save
// outside the pumps.
class TimingLogSink : public MainFunctions::LogSink
{
public:
    explicit TimingLogSink(TfmLogAction& log)
        : m_log(log)
    {
        MainFunctions::SetLogSink(this);
    }
    ~TimingLogSink() override { MainFunctions::SetLogSink(nullptr); }

    void show() override
    {
        QElapsedTimer timer;
        timer.start();
        m_log.showLog();
        spent += timer.nsecsElapsed();
    }
    void append(const QString& line) override
    {
        QElapsedTimer timer;
        timer.start();
        m_log.appendLine(line);
        spent += timer.nsecsElapsed();
    }

    qint64 spent = 0;

private:
    TfmLogAction& m_log;
};

template <class T> T* control(const QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(2);
    }
    return found;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int benchSave(const QString& folder, int runs)
{
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/kalpenor-cli");
    if (!QFile::exists(cli)) {
        std::fprintf(stderr, "kalpenor-cli is not beside this program\n");
        return 2;
    }
    QTemporaryDir work;
    qputenv("KALPENOR_REGISTRY", (work.path() + QStringLiteral("/registry")).toUtf8());

    TfmMain window;
    TfmLogAction log(&window);
    TimingLogSink logSink(log);
    AnsweringPrompter prompter;
    Utils::setPrompter(&prompter);
    window.show();
    QCoreApplication::processEvents();
    control<QTabWidget>(window, "PageControl")->setCurrentIndex(0);
    control<QLineEdit>(window, "eNameForSave")->setText(QStringLiteral("bench"));

    std::vector<double> windowSeconds;
    std::vector<double> cliSeconds;
    qint64 longestWait = 0;
    QString longestWaitBefore;
    for (int run = 0; run < runs; ++run) {
        const QString dest = work.path() + QStringLiteral("/run%1").arg(run);
        // The order alternates, so that neither side always finds the cache warmed by the other.
        for (int side = 0; side < 2; ++side) {
            if ((run + side) % 2 == 0) {
                auto* list = control<QListWidget>(window, "lbDirForSave");
                list->clear();
                list->addItem(folder);
                control<QLineEdit>(window, "eDirDestinationSave")->setText(dest + QStringLiteral("-window"));
                TimingPump pump(control<QLabel>(window, "lStatus"), control<QProgressBar>(window, "pbStatus"));
                logSink.spent = 0;
                QElapsedTimer timer;
                timer.start();
                control<QAbstractButton>(window, "btMakeSave")->click();
                windowSeconds.push_back(timer.nsecsElapsed() / 1e9);
                if (pump.longestWait > longestWait) {
                    longestWait = pump.longestWait;
                    longestWaitBefore = pump.longestWaitBefore;
                }
                std::printf("  window run %d: %.2f s, %d pumps (%.0f ms in them), %.1f ms in the log window's calls, "
                            "longest wait %.1f ms\n",
                            run, windowSeconds.back(), pump.calls, pump.inPump / 1e6, logSink.spent / 1e6,
                            pump.longestWait / 1e6);
            } else {
                QProcess process;
                process.setStandardOutputFile(QProcess::nullDevice());
                process.setStandardErrorFile(QProcess::nullDevice());
                QElapsedTimer timer;
                timer.start();
                process.start(cli, {QStringLiteral("save"), QStringLiteral("--dest"), dest + QStringLiteral("-cli"),
                                    QStringLiteral("--name"), QStringLiteral("bench"), QStringLiteral("--level"),
                                    QStringLiteral("9"), QStringLiteral("--dir"), folder, QStringLiteral("--on-limit"),
                                    QStringLiteral("ignore")});
                process.waitForFinished(-1);
                cliSeconds.push_back(timer.nsecsElapsed() / 1e9);
                std::printf("  kalpenor-cli run %d: %.2f s (exit %d)\n", run, cliSeconds.back(), process.exitCode());
            }
            // The next run's files go elsewhere; this run's leave, so that the disk stays the same.
            QDir(dest + QStringLiteral("-window")).removeRecursively();
            QDir(dest + QStringLiteral("-cli")).removeRecursively();
        }
    }
    const double w = median(windowSeconds);
    const double c = median(cliSeconds);
    std::printf("save of %s, %d runs each, medians: window %.2f s, kalpenor-cli %.2f s, ratio %.3fx\n",
                qPrintable(folder), runs, w, c, w / c);
    std::printf("longest wait of the event loop during a window save: %.1f ms (%s)\n", longestWait / 1e6,
                qPrintable(longestWaitBefore));
    std::printf("last box: %s\n", qPrintable(prompter.last));
    Utils::setPrompter(nullptr);
    return 0;
}

// Descriptors as MakeSave leaves them; the list reads nothing else.
void makeSaves(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString base = QStringLiteral("Sauvegarde_%1-%2").arg(i).arg(1700000000 + i);
        IniFile ini(folder + base + QStringLiteral(".ini"));
        ini.writeString(QStringLiteral("Dirs"), base + QStringLiteral("0"), QStringLiteral("/home/u/Documents/"));
        ini.writeString(QStringLiteral("General"), QStringLiteral("Name"), QStringLiteral("Sauvegarde %1").arg(i));
        ini.writeString(QStringLiteral("General"), QStringLiteral("Date"),
                        QStringLiteral("%1/02/2011 10:%2:41")
                            .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                            .arg(i % 60, 2, 10, QLatin1Char('0')));
        ini.save();
    }
}

int benchList(int count)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    makeSaves(folder, count);

    TfmMain window;
    AnsweringPrompter prompter;
    Utils::setPrompter(&prompter);
    window.show();
    QCoreApplication::processEvents();
    auto* tabs = control<QTabWidget>(window, "PageControl");
    auto* view = control<SaveListView>(window, "JvListView");
    control<QLineEdit>(window, "eDirWhereSave")->setText(folder);
    std::vector<double> seconds;
    for (int run = 0; run < 5; ++run) {
        tabs->setCurrentIndex(0);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        // Showing the tab lists the folder; the view is laid out and painted when events are processed.
        tabs->setCurrentIndex(1);
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        seconds.push_back(timer.nsecsElapsed() / 1e9);
        if (view->model()->rowCount() != count) {
            std::fprintf(stderr, "%d rows listed, not %d\n", view->model()->rowCount(), count);
            return 1;
        }
    }
    std::printf("restore tab listing %d saves, widget included: median %.0f ms, slowest %.0f ms (5 runs)\n", count,
                median(seconds) * 1000, *std::max_element(seconds.begin(), seconds.end()) * 1000);
    Utils::setPrompter(nullptr);
    return 0;
}

// Counts the paints a widget receives.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A settings file as a run of the program leaves it, with items folders and items keys, the save tab (and
// with it both lists) shown first.
void writeSettings(const QString& fileName, int items)
{
    IniStore ini;
    const QString main = QStringLiteral("Main");
    ini.setValue(main, QStringLiteral("FormVersion"), QStringLiteral("0"));
    ini.setValue(main, QStringLiteral("NormPos"), QStringLiteral("40,30,640,620"));
    ini.setValue(main, QStringLiteral("eNameForSave_Text"), QStringLiteral("Sauvegarde du soir"));
    ini.setValue(main, QStringLiteral("eDirWhereSave_Text"), QStringLiteral("/nulle/part"));
    QStringList folders;
    QStringList keys;
    for (int i = 0; i < items; ++i) {
        folders
            << QStringLiteral("/home/utilisatrice/Documents/Données %1/Projets et été/dossier-%2/").arg(i / 50).arg(i);
        keys << QStringLiteral("HKEY_CURRENT_USER\\Software\\Éditeur %1\\Application\\Réglages %2").arg(i / 20).arg(i);
    }
    ini.writeList(QStringLiteral("Main\\lbDirForSave_Items"), folders);
    ini.writeList(QStringLiteral("Main\\lbKeyForSave_Items"), keys);
    ini.setValue(main, QStringLiteral("PageControl_TabIndex"), QStringLiteral("0"));
    ini.setValue(main, QStringLiteral("cbSkinSelected_ItemIndex"), QStringLiteral("3"));
    ini.setValue(main, QStringLiteral("seCompressLevel_Value"), QStringLiteral("6"));
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ini.toBytes()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(fileName));
        std::exit(2);
    }
}

int benchStart(int items, int runs)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("Kalpenor.ini"));
    writeSettings(fileName, items);
    std::printf("settings file: %d folders and %d keys, %lld bytes\n", items, items, QFileInfo(fileName).size());
    SettingsPlace::setSettingsFileOverride(fileName);
    std::vector<double> painted;
    std::vector<double> written;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto window = std::make_unique<TfmMain>();
        auto log = std::make_unique<TfmLogAction>(window.get());
        PaintWatch watch(window.get());
        window->show();
        while (watch.paints == 0 && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        painted.push_back(timer.nsecsElapsed() / 1e9);
        const int listed = control<QListWidget>(*window, "lbDirForSave")->count() +
                           control<QListWidget>(*window, "lbKeyForSave")->count();
        if (watch.paints == 0 || listed != 2 * items) {
            std::fprintf(stderr, "run %d: %d paints, %d lines listed\n", run, watch.paints, listed);
            return 1;
        }
        timer.restart();
        window->close();
        log.reset();
        window.reset(); // the settings file is written here
        written.push_back(timer.nsecsElapsed() / 1e9);
        std::printf("  run %d: painted after %.0f ms, closed and written in %.0f ms\n", run, painted.back() * 1000,
                    written.back() * 1000);
    }
    std::printf(
        "start with %d folders and %d keys in the settings file: painted after median %.0f ms, slowest %.0f ms; "
        "closed and written: median %.0f ms (%d runs)\n",
        items, items, median(painted) * 1000, *std::max_element(painted.begin(), painted.end()) * 1000,
        median(written) * 1000, runs);
    SettingsPlace::setSettingsFileOverride(QString());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // No settings file beside this program: each measure starts from the design's values.
    SettingsPlace::setSettingsFileOverride(QString());
    if (args.value(0) == QLatin1String("save") && args.size() >= 2)
        return benchSave(QDir(args[1]).absolutePath(), args.size() > 2 ? args[2].toInt() : 3);
    if (args.value(0) == QLatin1String("list"))
        return benchList(args.size() > 1 ? args[1].toInt() : 2000);
    if (args.value(0) == QLatin1String("start"))
        return benchStart(args.size() > 1 ? args[1].toInt() : 1000, args.size() > 2 ? args[2].toInt() : 7);
    std::fprintf(stderr, "usage: kalpenor-mainwindowbench save FOLDER [RUNS] | list [SAVES] | start [ITEMS] [RUNS]\n");
    return 2;
}
