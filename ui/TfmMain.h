#pragma once

#include <QWidget>

// The main window: the save, restore and options tabs, the busy states and the status panel.
class TfmMain : public QWidget
{
    Q_OBJECT

public:
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    // Un-minimises, raises and activates the window: what a second start of the program asks for.
    void bringToFront();
};
