#include "UpdateCheck.h"

#include "update/TThreadUpdater.h"
#include "util/Errors.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"
#include "util/Utils.h"

namespace Update {

namespace {

// The skin file the updater shows, written from the resource "skin" + n and left for the updater (which
// deletes it once loaded); empty for the normal look or when it cannot be written.
QString skinFileFor(int SkinIndex)
{
    if (SkinIndex <= 0)
        return QString();
    const QString name = QStringLiteral("skin%1").arg(SkinIndex);
    const QString path = Utils::GetTempDir() + name + QStringLiteral(".skn");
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
    // The thread deletes itself when it ends.
    new TThreadUpdater(skinFileFor(SkinIndex), QString(), true, true, false);
}

void CheckUpdateAtStart(int SkinIndex, bool CheckEnabled)
{
    if (UpdateRunning())
        return;
    new TThreadUpdater(skinFileFor(SkinIndex), QString(), CheckEnabled, false, true);
}

} // namespace Update
