/*
 * Keeps the three standard descriptors usable and makes text fit for a terminal. reopenClosed
 * points each closed descriptor among 0..2 at /dev/null and reports which output streams were
 * closed. forStream escapes control characters and raw bytes only when the descriptor is a
 * terminal, leaving text for pipes and files as it is.
 */
#include "StandardStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace StandardStreams {

namespace {

bool isClosed(int fd)
{
    // Only EBADF means closed; any other fcntl failure leaves the descriptor treated as open.
    return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

void appendByte(QString& out, uint byte)
{
    out += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

} // namespace

Closed reopenClosed()
{
    Closed closed;
    // Ascending order matters: open takes the lowest free number, which is fd once the lower ones
    // are open.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!isClosed(fd))
            continue;
        if (fd == STDOUT_FILENO)
            closed.output = true;
        if (fd == STDERR_FILENO)
            closed.error = true;
        // The lowest free number is fd itself: the ones below it are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // If open fails the descriptor stays closed.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return closed;
}

bool isTerminal(int fd)
{
    return ::isatty(fd) != 0;
}

QString escapeControls(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if ((u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7F && u <= 0x9F)) {
            appendByte(out, u);
        } else if (u >= 0xDC80 && u <= 0xDCFF) { // a byte that is not UTF-8, as NativeName carries it
            // e.g. U+DCE9 gives \xe9, the raw byte's value.
            appendByte(out, u - 0xDC00);
        } else {
            out += c;
        }
    }
    return out;
}

QString forStream(int fd, QStringView text)
{
    return isTerminal(fd) ? escapeControls(text) : text.toString();
}

} // namespace StandardStreams
