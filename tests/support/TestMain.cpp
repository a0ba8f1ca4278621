// Runs a GoogleTest suite inside a Qt application object, on the offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#ifdef KALPENOR_TEST_GUI
#include <QApplication>
#endif

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test reaches the real update service: a check that a test does not point elsewhere meets a closed
    // local port and ends silently.
    if (!qEnvironmentVariableIsSet("KALPENOR_UPDATE_URL"))
        qputenv("KALPENOR_UPDATE_URL", "http://127.0.0.1:1");
    // The program writes fixed names in its temporary folder (the skin files, the updater): test programs
    // that run side by side each get a folder of their own.
    QTemporaryDir temp;
    if (temp.isValid())
        qputenv("TEMP", QFile::encodeName(temp.path()));
    // Nor do they leave restores to take back in the user's state folder, or timers among the user's units.
    QTemporaryDir state;
    if (state.isValid())
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    QTemporaryDir config;
    if (config.isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
#ifdef KALPENOR_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
