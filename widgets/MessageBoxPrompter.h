#pragma once

#include "util/Prompter.h"

#include <QPointer>
#include <QWidget>

// The program's boxes as QMessageBox dialogs owned by the main window: the request's caption, text, icon,
// buttons and default button, with the buttons' French names set on the buttons themselves.
class MessageBoxPrompter : public Utils::Prompter
{
public:
    explicit MessageBoxPrompter(QWidget* owner);

    Utils::MsgButton show(const Utils::MessageBoxRequest& request) override;

private:
    QPointer<QWidget> m_owner;
};
