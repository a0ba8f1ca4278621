#pragma once

#include <QString>

namespace Utils {

enum class MsgIcon
{
    None,
    Information,
    Warning,
    Error,
    Question,
};

// The buttons a box can carry; a box's buttons are an OR of these values.
enum class MsgButton : unsigned
{
    None = 0,
    Ok = 0x01,
    Cancel = 0x02,
    Yes = 0x04,
    No = 0x08,
    Abort = 0x10,
    Retry = 0x20,
    Ignore = 0x40,
    YesToAll = 0x80, // "Oui pour tout": this question and the ones like it that follow
    NoToAll = 0x100, // "Non pour tout"
};

constexpr unsigned operator|(MsgButton a, MsgButton b)
{
    return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
constexpr unsigned operator|(unsigned a, MsgButton b)
{
    return a | static_cast<unsigned>(b);
}

// One message box or question, as the program shows it: caption, text, icon, buttons and default button.
struct MessageBoxRequest
{
    QString caption;
    QString text;
    MsgIcon icon = MsgIcon::None;
    unsigned buttons = static_cast<unsigned>(MsgButton::Ok);
    MsgButton defaultButton = MsgButton::Ok;

    bool has(MsgButton b) const { return (buttons & static_cast<unsigned>(b)) != 0; }
};

// Shows boxes and asks questions for code that must not open windows itself (engine, utilities).
// The window answers with message boxes, the command-line tools on the terminal, tests from a script.
class Prompter
{
public:
    virtual ~Prompter() = default;
    // Shows the box and returns the button that was chosen, one of request.buttons.
    virtual MsgButton show(const MessageBoxRequest& request) = 0;
};

// The prompter in use; never null. Until one is installed, boxes are written to standard error and
// answered with their default button.
Prompter& prompter();
// Installs a prompter for the whole program; nullptr goes back to the default. Not owned.
void setPrompter(Prompter* prompter);

// The program's usual boxes.
void ShowErrorBox(const QString& text);       // "Erreur", error icon, OK
void ShowInformationBox(const QString& text); // "Information", information icon, OK
bool AskYesNo(const QString& text);           // "Confirmation", question icon, Yes/No, No by default

// Button names as the boxes show them ("Oui", "Non", "Abandonner"...).
QString buttonText(MsgButton button);

} // namespace Utils
