#pragma once

#include "HandOff.h"
#include "skin/SkinData.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTextEdit;

// The updater's window: shows what the hand-off file offers, downloads the new program to the
// download file, checks its MD5 digest and its signed statement, waits until the main program has ended,
// puts the download in place of the program file and offers to start it. The caption of btStartStop is the update's
// state.
class TfmUpdater : public QWidget
{
    Q_OBJECT

public:
    // updaterPath: the updater's own file; the hand-off and notes files lie beside it under its name.
    // tempDir (ending with "/"): the folder of the download file.
    explicit TfmUpdater(const QString& updaterPath, const QString& tempDir, QWidget* parent = nullptr);
    // Removes the hand-off file and the notes file.
    ~TfmUpdater() override;

    const HandOff::TConf& conf() const { return Conf; }
    // The download file of this window, a name of its own in the temporary folder (empty before the first
    // download): two updaters never write to the same file.
    QString downloadFile() const { return sNewApp; }
    // False while an update runs: the window refuses to close then.
    bool readyToClose() const { return ReadyToClose; }

    // How long a transfer may take in all, whatever trickles in. The program's download: a base time plus
    // what its size takes at the slowest rate still worth waiting for; its signature: a short fixed time.
    struct TDeadlines
    {
        qint64 programBaseMs = 10 * 60 * 1000;
        qint64 slowestBytesPerSecond = 16 * 1024;
        qint64 signatureMs = 30 * 1000;
    };
    static TDeadlines deadlines();
    // Replaces the deadlines of the downloads started afterwards (tests shorten them).
    static void setDeadlines(const TDeadlines& deadlines);
    // The deadline of a download of size bytes, in milliseconds.
    static qint64 programDeadlineMs(qint64 size);
    // The most bytes a download may bring: the announced size, or a ceiling when none was announced.
    static qint64 maxDownloadBytes(qint64 announcedSize);

Q_SIGNALS:
    // The update went back to rest: done, stopped, failed or abandoned.
    void updateEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void showHandOff();
    // Sets problem (when still empty) when the notes file cannot be read.
    void showNotes(QString& problem);

    void btStartStopClick();
    void TimerTimer();
    void lMailClick();
    void lWebPageClick();

    void DownloadUpdate();
    bool createDownloadFile(QString* reason);
    void fetchSignatureThenInstall();
    void signatureFinished();
    void downloadReadyRead();
    void downloadFinished();
    void refreshProgress();
    void InstallUpdate(bool transferOk);
    bool releaseIsTheAnnouncedOne(const QByteArray& program);
    void refuseRun(const QString& state, bool removeDownload = true);
    void deadlineTimeout();
    void ResetDownloadState();
    void ShowFinishedState();
    void endRun();
    void bringToFront();

    HandOff::TConf Conf;
    QString m_updaterPath;
    QString sAppName; // the updater's file name
    QString sNewApp;  // the download file
    QString m_tempDir;
    SkinData m_skin;

    bool StopNow = false;
    bool ReadyToClose = true;
    QDateTime FStartDate;
    qint64 LimitRefresh = 0;

    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QPointer<QNetworkReply> m_signatureReply;
    QByteArray m_signature; // the detached signature of the download, as fetched
    bool m_signatureFetched = false;
    QFile m_download;
    qint64 m_resumeFrom = 0; // bytes kept from a stopped download, asked again from this offset
    bool m_answerChecked = false;
    bool m_transferFailed = false;
    QString m_writeError;
    // What this download has brought so far, and the most it may bring.
    qint64 m_received = 0;
    qint64 m_maxBytes = 0;
    // Why the running transfer was cut short: too many bytes, or its deadline passed.
    enum class Cut
    {
        None,
        TooLarge,
        Late
    };
    Cut m_cut = Cut::None;
    qint64 m_deadlineMs = 0;
    QTimer m_deadline;

    QGroupBox* gbDetails = nullptr;
    QLabel* lActualVer = nullptr;
    QLabel* lNewVer = nullptr;
    QLabel* lSizeDown = nullptr;
    QLabel* lAuthor = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lMail = nullptr;
    QLabel* lWebPage = nullptr;
    QGroupBox* gbInfos = nullptr;
    QTextEdit* reInfoVersion = nullptr;
    QLabel* lProgress = nullptr;
    QLabel* lState = nullptr;
    QLabel* lTimeLeft = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* lPourcent = nullptr;
    QPushButton* btStartStop = nullptr;
    QPushButton* btQuit = nullptr;
    QTimer Timer;
};
