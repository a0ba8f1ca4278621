/*
 * Shows a box on standard error as one line and, when it offers more than one button, gets the
 * answer without a window. A fixed answer that the box offers comes first, then the unattended
 * answer or the default when standard input is not a terminal, and otherwise a prompt that repeats
 * until parseAnswer finds a button. readLine polls standard input in short steps so that the
 * cancel check keeps running. Both the end of input and a cancel give endOfInputAnswer.
 */
#include "TerminalPrompter.h"

#include "StandardStreams.h"

#include <QStringList>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace Utils {

namespace {

// Every button, in the order the prompt lists the choices and parseAnswer tries them.
constexpr MsgButton kAllButtons[] = {MsgButton::Ok,       MsgButton::Cancel, MsgButton::Yes,
                                     MsgButton::YesToAll, MsgButton::No,     MsgButton::NoToAll,
                                     MsgButton::Abort,    MsgButton::Retry,  MsgButton::Ignore};

int buttonCount(const MessageBoxRequest& request)
{
    int count = 0;
    for (MsgButton b : kAllButtons)
        count += request.has(b) ? 1 : 0;
    return count;
}

enum class LineResult
{
    Line,
    EndOfInput,
    Cancelled,
};

// Reads one line from standard input without blocking the cancel check for long: the user's Ctrl+C
// must end a question as it ends the work.
LineResult readLine(QByteArray& line, const std::function<bool()>& cancelled)
{
    line.clear();
    for (;;) {
        if (cancelled && cancelled())
            return LineResult::Cancelled;
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        // A 200 ms timeout runs the cancel check at least that often while the user types nothing.
        // A poll error other than EINTR counts as the end of the input.
        const int ready = ::poll(&pfd, 1, 200);
        if (ready < 0 && errno != EINTR)
            return LineResult::EndOfInput;
        // A timeout or an interrupted poll goes back to the cancel check.
        if (ready <= 0)
            continue;
        char c;
        // One byte at a time, so that nothing after the line feed is taken from standard input
        // before the next question.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or a read error: a partial line typed before Ctrl+D still counts as an
        // answer, and an empty one is the end of the input.
        if (n <= 0)
            return line.isEmpty() ? LineResult::EndOfInput : LineResult::Line;
        if (c == '\n')
            return LineResult::Line;
        line += c;
    }
}

} // namespace

MsgButton TerminalPrompter::endOfInputAnswer(const MessageBoxRequest& request)
{
    // Tried in this order: a box offering Yes, No and Cancel gives Cancel.
    for (MsgButton b : {MsgButton::Abort, MsgButton::Cancel, MsgButton::No}) {
        if (request.has(b))
            return b;
    }
    return request.defaultButton;
}

TerminalPrompter::TerminalPrompter(std::optional<MsgButton> unattendedAnswer)
    : m_unattendedAnswer(unattendedAnswer)
{}

MsgButton TerminalPrompter::parseAnswer(const MessageBoxRequest& request, const QString& typed)
{
    // Trimming also drops a carriage return left at the end of the line.
    const QString answer = typed.trimmed();
    if (answer.isEmpty())
        return request.defaultButton;
    // "Oui" is also how "Oui pour tout" begins: a whole name is that button.
    for (MsgButton b : kAllButtons) {
        if (request.has(b) && buttonText(b).compare(answer, Qt::CaseInsensitive) == 0)
            return b;
    }
    // Prefix pass: a prefix matching two offered names gives None, and show asks again.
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

QString TerminalPrompter::boxLine(const QString& caption, const QString& text)
{
    // Compared without regard to case. An empty caption never matches and gives " : " followed by
    // the text.
    const QString said = caption + QStringLiteral(" :");
    if (!caption.isEmpty() && text.startsWith(said, Qt::CaseInsensitive))
        return text;
    return caption + QStringLiteral(" : ") + text;
}

MsgButton TerminalPrompter::show(const MessageBoxRequest& request)
{
    QTextStream err(stderr);
    // The text may carry names (of files, saves, keys): on a terminal their control characters are shown.
    err << StandardStreams::forStream(
               STDERR_FILENO,
               boxLine(request.caption, QString(request.text).replace(QLatin1String("\r\n"), QLatin1String("\n"))))
        << Qt::endl;
    // With no button or one button there is nothing to choose: the default is returned once the
    // text is shown.
    if (buttonCount(request) <= 1)
        return request.defaultButton;
    // Checked before the terminal test, so a fixed answer also holds when input comes from a pipe,
    // and it is echoed.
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
    for (;;) {
        // Written as "A / B [Default] ? ". It has no line end, hence the flush.
        err << choices.join(QLatin1String(" / ")) << " [" << buttonText(request.defaultButton) << "] ? " << Qt::flush;
        QByteArray line;
        // Both EndOfInput and Cancelled end the question.
        if (readLine(line, m_cancelled) != LineResult::Line) {
            const MsgButton answer = endOfInputAnswer(request);
            err << Qt::endl << "-> " << buttonText(answer) << Qt::endl;
            return answer;
        }
        const MsgButton answer = parseAnswer(request, QString::fromUtf8(line));
        // An unknown or ambiguous answer asks again.
        if (answer != MsgButton::None)
            return answer;
    }
}

} // namespace Utils
