/*
 * Connects the engine's log, progress callbacks and event pump to the terminal for one object's
 * lifetime; the constructor installs them and the destructor removes them. Log lines go to
 * standard output. The progress bar is redrawn in place on standard error. A Ctrl+C only sets a
 * flag, which processEvents turns into a cancel when the engine pumps.
 */
#include "CliSession.h"

#include "util/StandardStreams.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Atomic because the signal handler writes it while processEvents reads it.
std::atomic<bool> g_interrupted{false};

void onSigint(int)
{
    g_interrupted = true;
    // A second Ctrl+C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

constexpr int kBarWidth = 30;

} // namespace

// The flag is reset so an earlier Ctrl+C does not cancel this run; the hooks are global, so a
// second live session would replace them.
CliSession::CliSession(std::function<void()> onCancel)
    : m_onCancel(std::move(onCancel))
    , m_barEnabled(StandardStreams::isTerminal(STDERR_FILENO))
    , m_outputIsTerminal(StandardStreams::isTerminal(STDOUT_FILENO))
{
    g_interrupted = false;
    std::signal(SIGINT, onSigint);
    MainFunctions::SetLogSink(this);
    MainFunctions::SetProgressCallbacks([this](const QString& text) { status(text); },
                                        [this](int p, int m) { progress(p, m); },
                                        [this](int p, int m) { totalProgress(p, m); });
    Utils::setPump(this);
}

CliSession::~CliSession()
{
    finish();
    Utils::setPump(nullptr);
    MainFunctions::SetProgressCallbacks({}, {}, {});
    MainFunctions::SetLogSink(nullptr);
    std::signal(SIGINT, SIG_DFL);
}

// Clearing first and redrawing after keeps the bar below the text when both streams share a
// terminal; the CRLF replacement avoids stray carriage returns.
void CliSession::append(const QString& line)
{
    clearBar();
    QString text = line;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Names in the line (of files, saves, keys) must not drive the terminal.
    if (m_outputIsTerminal)
        text = StandardStreams::escapeControls(text);
    std::fputs(qUtf8Printable(text + u'\n'), stdout);
    std::fflush(stdout);
    drawBar();
}

void CliSession::processEvents()
{
    // The flag stays set, so m_cancelHandled makes the cancel happen once, here outside the signal
    // handler.
    if (g_interrupted && !m_cancelHandled) {
        m_cancelHandled = true;
        MainFunctions::RequestCancel();
        if (m_onCancel)
            m_onCancel();
    }
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void CliSession::finish()
{
    clearBar();
}

void CliSession::status(const QString& text)
{
    m_status = text;
    drawBar();
}

void CliSession::progress(int position, int maximum)
{
    // A maximum of 0 keeps the previous one; an unchanged position skips the redraw to save
    // terminal writes.
    if (maximum != 0)
        m_maximum = maximum;
    if (position == m_position)
        return;
    m_position = position;
    drawBar();
}

void CliSession::totalProgress(int position, int maximum)
{
    if (maximum != 0)
        m_totalMaximum = maximum;
    m_totalPosition = position;
    drawBar();
}

void CliSession::drawBar()
{
    if (!m_barEnabled)
        return;
    // Clamped to 0 to 100: position 45 of 60 gives 75 %, so 22 '#' and 8 '.'.
    const int total = m_totalMaximum > 0 ? qBound(0, m_totalPosition * 100 / m_totalMaximum, 100) : 0;
    const int item = m_maximum > 0 ? qBound(0, m_position * 100 / m_maximum, 100) : 0;
    const int filled = item * kBarWidth / 100;
    QString bar = QStringLiteral("\r[%1%2] %3 % | total %4 % | %5")
                      .arg(QString(filled, u'#'), QString(kBarWidth - filled, u'.'))
                      .arg(item, 3)
                      .arg(total, 3)
                      .arg(StandardStreams::escapeControls(m_status.left(60)));
    // \r returns to column 0 and ESC[K erases what a longer earlier bar left behind.
    std::fputs(qUtf8Printable(bar + QStringLiteral("\x1b[K")), stderr);
    std::fflush(stderr);
    m_barShown = true;
}

void CliSession::clearBar()
{
    // When standard error is not a terminal the bar is never shown, so nothing is written.
    if (!m_barShown)
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_barShown = false;
}
