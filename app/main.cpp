// Kalpenor: one instance per user, the main window, the log window and the event loop.
#include "ui/TfmMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TfmMain window;
    window.show();
    return app.exec();
}
