// Appends log lines to the real log window the way a save does, and prints the time of each block of
// lines: a cost that stays flat as the log grows is what a save of many items needs.
//
//   kalpenor-logbench [--lines N] [--block N] [--hidden]
#include "engine/Reporting.h"
#include "ui/TfmLogAction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    auto option = [&](const QString& name, int fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
    };
    const int lines = option(QStringLiteral("--lines"), 100000);
    const int block = option(QStringLiteral("--block"), 10000);
    const bool hidden = args.contains(QStringLiteral("--hidden"));

    QWidget mainWindow;
    mainWindow.setGeometry(40, 40, 539, 300);
    mainWindow.show();
    TfmLogAction log(&mainWindow);
    if (!hidden)
        MainFunctions::ShowLog();
    QApplication::processEvents();

    std::printf("%s log window, %d lines, events processed every 100 lines\n", hidden ? "hidden" : "visible", lines);
    std::printf("%10s %12s %12s\n", "lines", "block ms", "us/line");
    QElapsedTimer total;
    total.start();
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= lines; ++i) {
        MainFunctions::AddLog(QStringLiteral("Sauvegarde dossier : /home/utilisateur/Documents/projet-%1/").arg(i));
        // A save lets the window breathe between items and inside the zip component.
        if (i % 100 == 0)
            QApplication::processEvents();
        if (i % block == 0) {
            const qint64 ns = timer.nsecsElapsed();
            std::printf("%10d %12.1f %12.2f\n", i, ns / 1e6, ns / 1e3 / block);
            timer.restart();
        }
    }
    std::printf("total %.0f ms for %d lines\n", total.nsecsElapsed() / 1e6, lines);
    const auto* memo = log.findChild<QPlainTextEdit*>(QStringLiteral("mLogAction"));
    return memo && memo->blockCount() == lines ? 0 : 1;
}
