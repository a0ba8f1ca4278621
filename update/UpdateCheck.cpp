#include "UpdateCheck.h"

#include "update/TThreadUpdater.h"
#include "update/UpdateProtocol.h"
#include "util/Errors.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"
#include "util/Utils.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUpdateCheck, "kalpenor.update", QtInfoMsg)

namespace Update {

namespace {

// The skin file the updater shows, written from the resource "skin" + n and left for the updater (which
// deletes it once loaded); empty for the normal look or when it cannot be written.
QString skinFileFor(int SkinIndex)
{
    if (SkinIndex <= 0)
        return QString();
    const QString name = QStringLiteral("skin%1").arg(SkinIndex);
    const QString tempDir = Utils::GetTempDir();
    if (tempDir.isEmpty())
        return QString();
    const QString path = tempDir + name + QStringLiteral(".skn");
    try {
        if (Utils::ExtractResourceToFile(name, path))
            return path;
    } catch (const KalpenorError&) {
    }
    return QString();
}

} // namespace

void CheckUpdateNow(int SkinIndex)
{
    if (UpdateRunning()) {
        Utils::MessageBoxRequest request;
        request.caption = MainMsg::sCaptionWait.toString();
        request.text = MainMsg::sUpdateAlreadyRunning.toString();
        request.icon = Utils::MsgIcon::Information;
        Utils::prompter().show(request);
        return;
    }
    // Nobody to ask: a build names its service and the key that signs its updates, or it has none.
    if (!IsServiceConfigured()) {
        qCInfo(lcUpdateCheck) << "no update service is configured: nothing asked";
        Utils::MessageBoxRequest request;
        request.caption = MainMsg::sCaptionInformation.toString();
        request.text = MainMsg::sNoUpdateService.toString();
        request.icon = Utils::MsgIcon::Information;
        Utils::prompter().show(request);
        return;
    }
    // The updater and its files go to the temporary folder; when another user's folder or file stands in
    // its place, nothing is written there.
    if (Utils::GetTempDir().isEmpty()) {
        const QString problem = Utils::PrivateTempDirProblem();
        qCWarning(lcUpdateCheck).noquote() << "no check:" << problem;
        Utils::MessageBoxRequest request;
        request.caption = MainMsg::sCaptionError.toString();
        request.text = problem;
        request.icon = Utils::MsgIcon::Error;
        Utils::prompter().show(request);
        return;
    }
    // The thread deletes itself when it ends.
    new TThreadUpdater(skinFileFor(SkinIndex), QString(), true, true, false);
}

void CheckUpdateAtStart(int SkinIndex, bool CheckEnabled)
{
    if (UpdateRunning())
        return;
    if (Utils::GetTempDir().isEmpty()) {
        qCWarning(lcUpdateCheck).noquote() << "no check at start:" << Utils::PrivateTempDirProblem();
        return;
    }
    // Without a service the thread still removes an earlier updater, and asks nothing.
    const bool ask = CheckEnabled && IsServiceConfigured();
    new TThreadUpdater(skinFileFor(SkinIndex), QString(), ask, false, true);
}

} // namespace Update
