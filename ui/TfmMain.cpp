#include "TfmMain.h"

TfmMain::TfmMain(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Kalpenor"));
}

TfmMain::~TfmMain() = default;

void TfmMain::bringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}
