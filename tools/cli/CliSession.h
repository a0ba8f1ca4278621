#pragma once

#include "engine/Reporting.h"
#include "util/Pump.h"

#include <QString>

#include <functional>

// The terminal side of one engine run: log lines on standard output, a progress bar on standard error
// when it is a terminal, and Ctrl+C as the cancel button. Installs itself for its lifetime.
class CliSession : public MainFunctions::LogSink, public Utils::Pump
{
public:
    // onCancel runs once, on the first Ctrl+C, after the engine's cancel flag is set.
    explicit CliSession(std::function<void()> onCancel = {});
    ~CliSession() override;
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    void show() override {}
    void append(const QString& line) override;
    void processEvents() override;

    // Clears the progress bar from the terminal.
    void finish();

private:
    void status(const QString& text);
    void progress(int position, int maximum);
    void totalProgress(int position, int maximum);
    void drawBar();
    void clearBar();

    std::function<void()> m_onCancel;
    bool m_barEnabled = false;
    bool m_outputIsTerminal = false;
    bool m_barShown = false;
    bool m_cancelHandled = false;
    QString m_status;
    int m_position = 0;
    int m_maximum = 100;
    int m_totalPosition = 0;
    int m_totalMaximum = 1;
};
