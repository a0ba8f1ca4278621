/*
 * Shows a box request as a modal QMessageBox with the owner as parent, or with no parent once the
 * owner is gone. The request's offered buttons are added in kButtons order with their French
 * names, and the request's default becomes the box's default. After the box closes, the clicked
 * standard button is mapped back to its MsgButton. A box closed without a click gets a fallback
 * answer.
 */
#include "MessageBoxPrompter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <array>
#include <utility>

namespace {

using Utils::MsgButton;

// In the order the boxes list their buttons.
constexpr std::array<std::pair<MsgButton, QMessageBox::StandardButton>, 9> kButtons{{
    {MsgButton::Yes, QMessageBox::Yes},
    {MsgButton::YesToAll, QMessageBox::YesToAll},
    {MsgButton::No, QMessageBox::No},
    {MsgButton::NoToAll, QMessageBox::NoToAll},
    {MsgButton::Ok, QMessageBox::Ok},
    {MsgButton::Cancel, QMessageBox::Cancel},
    {MsgButton::Abort, QMessageBox::Abort},
    {MsgButton::Retry, QMessageBox::Retry},
    {MsgButton::Ignore, QMessageBox::Ignore},
}};

QMessageBox::Icon boxIcon(Utils::MsgIcon icon)
{
    switch (icon) {
    case Utils::MsgIcon::Information:
        return QMessageBox::Information;
    case Utils::MsgIcon::Warning:
        return QMessageBox::Warning;
    case Utils::MsgIcon::Error:
        return QMessageBox::Critical;
    case Utils::MsgIcon::Question:
        return QMessageBox::Question;
    case Utils::MsgIcon::None:
        break;
    }
    // MsgIcon::None, and any value not listed, shows no icon.
    return QMessageBox::NoIcon;
}

} // namespace

MessageBoxPrompter::MessageBoxPrompter(QWidget* owner)
    : m_owner(owner)
{}

MsgButton MessageBoxPrompter::show(const Utils::MessageBoxRequest& request)
{
    QMessageBox box(m_owner);
    box.setWindowTitle(request.caption);
    // Texts hold file names: never read as markup. The engine's texts break lines with CR LF.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString(request.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    box.setIcon(boxIcon(request.icon));
    // The order of kButtons, not the request's, sets the order of the buttons on the box.
    for (const auto& [button, standard] : kButtons) {
        if (!request.has(button))
            continue;
        box.addButton(standard);
        // The French name replaces Qt's own text on the button that has just been added.
        box.button(standard)->setText(Utils::buttonText(button));
        if (button == request.defaultButton)
            box.setDefaultButton(standard);
    }
    // A request offering none of the nine buttons still gets an Ok, so that the box can be closed
    // by a button.
    if (box.buttons().isEmpty())
        box.addButton(QMessageBox::Ok)->setText(Utils::buttonText(MsgButton::Ok));
    box.exec();

    const QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, standard] : kButtons) {
        // button() gives null for a standard button that was not added, hence the check that
        // clicked is set.
        if (clicked && clicked == box.button(standard))
            return button;
    }
    // Closed without a click: the answer the box's Escape gives, else its default.
    return request.has(MsgButton::Cancel) ? MsgButton::Cancel
           : request.has(MsgButton::No)   ? MsgButton::No
                                          : request.defaultButton;
}
