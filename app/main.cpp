// Kalpenor: one instance per user, the main window, the log window and the event loop.
#include "ui/SingleInstance.h"
#include "ui/StartupTrace.h"
#include "ui/TfmLogAction.h"
#include "ui/TfmMain.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalpenor"));
    QApplication::setDesktopFileName(QStringLiteral("kalpenor"));

    SingleInstance instance;
    if (!instance.start())
        return 0; // the running instance has been asked to come to the front

    // Qt's own buttons and dialogs in French.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kalpenor.svg")));

    TfmMain fmMain;
    TfmLogAction fmLogAction(&fmMain);
    QObject::connect(&instance, &SingleInstance::bringToFrontRequested, &fmMain, &TfmMain::bringToFront);
    TraceFirstPaint(&fmMain);
    fmMain.show();
    return app.exec();
}
