// Runs a GoogleTest suite inside a Qt application object, on the offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>

#ifdef KALPENOR_TEST_GUI
#include <QApplication>
#endif

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef KALPENOR_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
