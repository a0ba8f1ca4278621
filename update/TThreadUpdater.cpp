#include "TThreadUpdater.h"

#include "update/UpdateCheck.h"
#include "update/UpdateProtocol.h"
#include "update/UpdaterHandOff.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcUpdateCheck)

namespace {

// Set by the user-interface thread when a thread object is made, cleared when it is destroyed.
std::atomic<bool> g_updateRunning{false};
// The thread object that exists, if any; touched on the user-interface thread only.
TThreadUpdater* g_liveThread = nullptr;
bool g_cleanupRegistered = false;

constexpr int kWaitSteps = 15;
constexpr int kWaitStepMs = 100;
// How long quitting waits for a thread that was asked to stop; every step of the thread looks at the
// request at least every 100 ms, so this is only reached when the system itself hangs.
constexpr int kStopWaitMs = 5000;
// A whole check, both questions together.
std::atomic<int> g_checkDeadlineMs{60000};

// One call handed to the user-interface thread. The update thread waits for it, unless it is asked to
// stop: then it leaves, and a call that has not begun yet never runs. The call itself keeps only this
// shared state, never the thread object, so it may finish after the thread is gone.
struct HandOver
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
};

// Runs call on the user-interface thread and waits until it has run; false when the wait was abandoned
// because stop() became true.
bool runOnUiThread(std::function<void()> call, const std::function<bool()>& stop)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto state = std::make_shared<HandOver>();
    QMetaObject::invokeMethod(
        app,
        [state, call = std::move(call)] {
            {
                std::lock_guard lock(state->mutex);
                if (state->abandoned)
                    return;
            }
            call();
            {
                std::lock_guard lock(state->mutex);
                state->finished = true;
            }
            state->done.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(state->mutex);
    while (!state->finished) {
        if (stop()) {
            state->abandoned = true;
            return false;
        }
        state->done.wait_for(lock, std::chrono::milliseconds(kWaitStepMs));
    }
    return true;
}

void cleanupAtExit()
{
    Update::StopUpdateThread();
}

} // namespace

namespace Update {

bool UpdateRunning()
{
    return g_updateRunning.load();
}

void StopUpdateThread()
{
    TThreadUpdater* thread = g_liveThread;
    if (!thread)
        return;
    thread->requestInterruption();
    if (!thread->wait(kStopWaitMs))
        return; // left to end with the process; a running thread's object is never destroyed
    delete thread;
}

int CheckDeadlineMs()
{
    return g_checkDeadlineMs.load();
}

void SetCheckDeadlineMs(int ms)
{
    g_checkDeadlineMs.store(ms);
}

} // namespace Update

TThreadUpdater::TThreadUpdater(const QString& ASkin, const QString& ALanguage, bool AUpdateAtStart, bool AWarnNoNew,
                               bool AWaitBeforeStart)
{
    g_updateRunning.store(true);
    g_liveThread = this;
    if (!g_cleanupRegistered) {
        qAddPostRoutine(cleanupAtExit);
        g_cleanupRegistered = true;
    }

    m_programFile = QCoreApplication::applicationFilePath();
    UpdaterName = Update::UpdaterNameFor(m_programFile, Utils::GetTempDir());
    Language = ALanguage.toLower();
    UpdateAtStart = AUpdateAtStart;
    Skin = ASkin;
    WarnNoNew = AWarnNoNew;
    WaitBeforeStart = AWaitBeforeStart;
    DownUpdate = false;

    setObjectName(threadName());
    // Deleted on the user-interface thread as soon as its events run (at the pump points of a long save
    // too), not at the next return to the main loop as deleteLater would.
    connect(
        this, &QThread::finished, this,
        [this] {
            wait();
            delete this;
        },
        Qt::QueuedConnection);
    start();
}

TThreadUpdater::~TThreadUpdater()
{
    if (g_liveThread == this)
        g_liveThread = nullptr;
    g_updateRunning.store(false);
}

QString TThreadUpdater::threadName()
{
    return QStringLiteral("ThreadUpdater");
}

void TThreadUpdater::run()
{
    // Every failure ends the thread's work without a word.
    try {
        Execute();
    } catch (...) {
    }
}

bool TThreadUpdater::stopRequested() const
{
    return isInterruptionRequested();
}

void TThreadUpdater::Execute()
{
    if (WaitBeforeStart) {
        for (int i = 0; i < kWaitSteps && !stopRequested(); ++i)
            QThread::msleep(kWaitStepMs);
    }
    if (stopRequested())
        return;

    // The updater an earlier update left behind; a link is removed as a link.
    const QFileInfo leftover(UpdaterName);
    if (leftover.exists() || leftover.isSymLink())
        QFile::remove(UpdaterName);

    if (UpdateAtStart)
        CheckForNewVersion();
}

void TThreadUpdater::CheckForNewVersion()
{
    const QString localText = Utils::GetFileVersionText();
    const std::optional<Update::VersionParts> local = Update::ParseVersion(localText);
    if (!local)
        return;

    if (!Update::IsServiceConfigured())
        return;
    const QUrl base = Update::ServiceBaseUrl();
    const auto stop = [this] { return stopRequested(); };
    // Until the service has answered both questions the button is refused: a service that answers a
    // byte now and then must not keep it so for the rest of the session.
    const QDeadlineTimer deadline(Update::CheckDeadlineMs());
    const QString versionAnswer = Update::DownloadText(Update::VersionQueryUrl(base), stop, deadline);
    const std::optional<Update::VersionParts> service = Update::ParseVersion(versionAnswer);
    if (!service || stopRequested())
        return;

    if (!Update::IsNewer(*service, *local)) {
        if (WarnNoNew)
            ShowUpToDate();
        return;
    }

    const QString infoAnswer = Update::DownloadText(Update::InfoQueryUrl(base), stop, deadline);
    const std::optional<Update::UpdateInfo> info = Update::ParseUpdateInfo(infoAnswer);
    if (!info || stopRequested())
        return;
    // What is offered is the release this answer names: never one older than the program, whatever the
    // first answer said (the updater checks the same against the signed version).
    std::optional<Update::VersionParts> announced;
    try {
        announced = Update::ParseVersion(info->NewVer);
    } catch (const Update::UpdateFormatError&) {
    }
    if (!announced || !Update::IsNewer(*announced, *local)) {
        qCWarning(lcUpdateCheck).noquote() << MainMsg::Format(MainMsg::sUpdateNotNewer, {info->NewVer, localText});
        return;
    }
    NewVersionName = info->NewVer;
    // The updater downloads and installs a program: from an address that came over HTTPS it takes only
    // an HTTPS address, so that nobody on the way can hand it another program.
    if (!Update::IsAllowedDownload(info->FileToDown, base))
        return;

    AskForUpdate();
    if (DownUpdate && !stopRequested())
        StartUpdater(localText, *info);
}

void TThreadUpdater::StartUpdater(const QString& ActualVer, const Update::UpdateInfo& info)
{
    Update::HandOff handOff;
    handOff.ActualVer = ActualVer;
    handOff.OldFilePath = m_programFile;
    handOff.Language = Language;
    handOff.Skin = Skin;
    Update::StartUpdater(UpdaterName, handOff, info);
}

void TThreadUpdater::AskForUpdate()
{
    auto accepted = std::make_shared<std::atomic<bool>>(false);
    const QString text = MainMsg::Format(MainMsg::sUpdateAvailable, {NewVersionName});
    const bool ran = runOnUiThread(
        [accepted, text] {
            Utils::MessageBoxRequest request;
            request.caption = MainMsg::sCaptionInformation.toString();
            request.text = text;
            request.icon = Utils::MsgIcon::Information;
            request.buttons = Utils::MsgButton::Yes | Utils::MsgButton::No;
            request.defaultButton = Utils::MsgButton::Yes;
            accepted->store(Utils::prompter().show(request) == Utils::MsgButton::Yes);
        },
        [this] { return stopRequested(); });
    if (ran && accepted->load())
        DownUpdate = true;
}

void TThreadUpdater::ShowUpToDate()
{
    runOnUiThread(
        [] {
            Utils::MessageBoxRequest request;
            request.caption = MainMsg::sCaptionInformation.toString();
            request.text = MainMsg::sUpdateUpToDate.toString();
            request.icon = Utils::MsgIcon::Information;
            Utils::prompter().show(request);
        },
        [this] { return stopRequested(); });
}
