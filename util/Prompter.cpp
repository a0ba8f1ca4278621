/*
 * Routes the program's message boxes and questions through one replaceable Prompter. prompter()
 * returns the installed one, or a default that prints caption and text to standard error and
 * answers with the request's default button. The box helpers build a MessageBoxRequest with the
 * program's captions and hand it over, and buttonText gives the French labels.
 */
#include "Prompter.h"

#include "MainMsg.h"

#include <cstdio>

namespace Utils {

namespace {

class StderrPrompter : public Prompter
{
public:
    MsgButton show(const MessageBoxRequest& request) override
    {
        std::fprintf(stderr, "[%s] %s\n", qUtf8Printable(request.caption), qUtf8Printable(request.text));
        return request.defaultButton;
    }
};

StderrPrompter g_defaultPrompter;
// Only stored by setPrompter, not owned: an installed prompter must outlive its use or be replaced
// with nullptr first.
Prompter* g_prompter = nullptr;

} // namespace

Prompter& prompter()
{
    return g_prompter ? *g_prompter : g_defaultPrompter;
}

void setPrompter(Prompter* p)
{
    g_prompter = p;
}

void ShowErrorBox(const QString& text)
{
    prompter().show(
        {MainMsg::sCaptionError.toString(), text, MsgIcon::Error, static_cast<unsigned>(MsgButton::Ok), MsgButton::Ok});
}

void ShowInformationBox(const QString& text)
{
    prompter().show({MainMsg::sCaptionInformation.toString(), text, MsgIcon::Information,
                     static_cast<unsigned>(MsgButton::Ok), MsgButton::Ok});
}

bool AskYesNo(const QString& text)
{
    // Only Yes counts as consent; with the default prompter the answer is the default button, No,
    // so unattended runs decline.
    return prompter().show({MainMsg::sCaptionConfirmation.toString(), text, MsgIcon::Question,
                            MsgButton::Yes | MsgButton::No, MsgButton::No}) == MsgButton::Yes;
}

QString buttonText(MsgButton button)
{
    switch (button) {
    case MsgButton::Ok:
        return QStringLiteral("OK");
    case MsgButton::Cancel:
        return QStringLiteral("Annuler");
    case MsgButton::Yes:
        return QStringLiteral("Oui");
    case MsgButton::No:
        return QStringLiteral("Non");
    case MsgButton::Abort:
        return QStringLiteral("Abandonner");
    case MsgButton::Retry:
        return QStringLiteral("Réessayer");
    case MsgButton::Ignore:
        return QStringLiteral("Ignorer");
    case MsgButton::YesToAll:
        return QStringLiteral("Oui pour tout");
    case MsgButton::NoToAll:
        return QStringLiteral("Non pour tout");
    case MsgButton::None:
        break;
    }
    // None, or any value outside the enum, gives an empty name.
    return {};
}

} // namespace Utils
