#pragma once

#include <QTabWidget>

// The main window's tab control: tabs at least 110 x 30 pixels as designed, wider or taller when their
// caption and picture need it.
class DesignTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit DesignTabWidget(QWidget* parent = nullptr);
};
