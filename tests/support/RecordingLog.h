#pragma once

#include "engine/Reporting.h"

#include <QStringList>

// Keeps what the engine reports: log lines, status texts and progress calls. Installs itself, with the
// three callbacks, for its lifetime.
class RecordingLog : public MainFunctions::LogSink
{
public:
    struct Progress
    {
        int position;
        int maximum;
        bool operator==(const Progress&) const = default;
    };

    RecordingLog()
    {
        MainFunctions::SetLogSink(this);
        MainFunctions::SetProgressCallbacks([this](const QString& text) { statuses << text; },
                                            [this](int p, int m) {
                                                progress.push_back({p, m});
                                            },
                                            [this](int p, int m) {
                                                totalProgress.push_back({p, m});
                                            });
    }
    ~RecordingLog() override
    {
        MainFunctions::SetLogSink(nullptr);
        MainFunctions::SetProgressCallbacks({}, {}, {});
    }

    void show() override { ++shows; }
    void append(const QString& line) override { lines << line; }

    // The log lines with the date and time prefix taken off.
    QStringList messages() const
    {
        QStringList out;
        for (const QString& line : lines) {
            const qsizetype sep = line.indexOf(QLatin1String(" : "));
            out << (sep == 19 || sep == 10 ? line.mid(sep + 3) : line);
        }
        return out;
    }

    QStringList lines;
    QStringList statuses;
    std::vector<Progress> progress;
    std::vector<Progress> totalProgress;
    int shows = 0;
};
