#include "TerminalPrompter.h"

#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace Utils {

namespace {

constexpr MsgButton kAllButtons[] = {MsgButton::Ok,    MsgButton::Cancel, MsgButton::Yes,   MsgButton::No,
                                     MsgButton::Abort, MsgButton::Retry,  MsgButton::Ignore};

int buttonCount(const MessageBoxRequest& request)
{
    int count = 0;
    for (MsgButton b : kAllButtons)
        count += request.has(b) ? 1 : 0;
    return count;
}

} // namespace

TerminalPrompter::TerminalPrompter(std::optional<MsgButton> unattendedAnswer)
    : m_unattendedAnswer(unattendedAnswer)
{}

MsgButton TerminalPrompter::parseAnswer(const MessageBoxRequest& request, const QString& typed)
{
    const QString answer = typed.trimmed();
    if (answer.isEmpty())
        return request.defaultButton;
    MsgButton found = MsgButton::None;
    for (MsgButton b : kAllButtons) {
        if (!request.has(b) || !buttonText(b).startsWith(answer, Qt::CaseInsensitive))
            continue;
        if (found != MsgButton::None)
            return MsgButton::None; // ambiguous
        found = b;
    }
    return found;
}

MsgButton TerminalPrompter::show(const MessageBoxRequest& request)
{
    QTextStream err(stderr);
    err << request.caption << " : " << QString(request.text).replace(QLatin1String("\r\n"), QLatin1String("\n"))
        << Qt::endl;
    if (buttonCount(request) <= 1)
        return request.defaultButton;
    if (m_fixedAnswer != MsgButton::None && request.has(m_fixedAnswer)) {
        err << "-> " << buttonText(m_fixedAnswer) << Qt::endl;
        return m_fixedAnswer;
    }

    if (!isatty(STDIN_FILENO)) {
        const MsgButton answer = m_unattendedAnswer.value_or(request.defaultButton);
        return request.has(answer) ? answer : request.defaultButton;
    }

    QStringList choices;
    for (MsgButton b : kAllButtons) {
        if (request.has(b))
            choices << buttonText(b);
    }
    QTextStream in(stdin);
    for (;;) {
        err << choices.join(QLatin1String(" / ")) << " [" << buttonText(request.defaultButton) << "] ? " << Qt::flush;
        QString line;
        if (!in.readLineInto(&line))
            return request.defaultButton;
        const MsgButton answer = parseAnswer(request, line);
        if (answer != MsgButton::None)
            return answer;
    }
}

} // namespace Utils
