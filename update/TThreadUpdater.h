#pragma once

#include <QString>
#include <QThread>

namespace Update {
struct UpdateInfo;
}

// The update check's worker thread: waits if asked, removes an updater left by an earlier update, asks the
// update service whether a newer version exists and, when the user accepts it, hands over to the updater
// program. It starts by itself once constructed and deletes itself when it ends; while an object exists
// the process-wide flag UpdateRunning is set. It reaches the user only through two calls that it hands to
// the user-interface thread and waits for.
class TThreadUpdater : public QThread
{
    Q_OBJECT

public:
    TThreadUpdater(const QString& ASkin, const QString& ALanguage, bool AUpdateAtStart, bool AWarnNoNew,
                   bool AWaitBeforeStart);
    ~TThreadUpdater() override;

    // The thread's name, for debuggers and for the system's thread list.
    static QString threadName();

protected:
    void run() override;

private:
    void Execute();
    void CheckForNewVersion();
    void StartUpdater(const QString& ActualVer, const Update::UpdateInfo& info);
    // On the user-interface thread, waited for: the question (sets DownUpdate) and the up-to-date box.
    void AskForUpdate();
    void ShowUpToDate();
    bool stopRequested() const;

    QString NewVersionName;
    QString UpdaterName;
    QString Language;
    QString Skin;
    bool UpdateAtStart = false;
    bool WarnNoNew = false;
    bool WaitBeforeStart = false;
    bool DownUpdate = false;
    // The running program's file, read once on the user-interface thread.
    QString m_programFile;
};
