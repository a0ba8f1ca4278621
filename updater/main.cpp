// Kalpenor_updater: downloads and installs the new version that the main program handed over.
#include "TfmUpdater.h"
#include "util/Utils.h"
#include "widgets/MessageBoxPrompter.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalpenor_updater"));

    QTranslator qtTranslator;
    // Loads Qt's own French texts for standard dialogs and buttons; when that file is not found,
    // the program goes on with the built-in texts.
    if (qtTranslator.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    TfmUpdater fmUpdater(QCoreApplication::applicationFilePath(), Utils::GetTempDir());
    MessageBoxPrompter prompter(&fmUpdater);
    Utils::setPrompter(&prompter);
    fmUpdater.show();
    const int result = app.exec();
    // The pointer is cleared before prompter goes out of scope, so the shared setting never points
    // at a destroyed object.
    Utils::setPrompter(nullptr);
    return result;
}
