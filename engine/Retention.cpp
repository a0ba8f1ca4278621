/*
 * Orders the saves of a destination by the date and time their rows record, and deletes the oldest
 * saves of one name. MadeAfter gives the newest-first order that PruneSaves sorts by. PruneSaves
 * loads the folder's list, sets the just-made save apart, and deletes each surplus row through
 * DeleteSelectedSaves. PruneAfterSave decides whether pruning may run at all: not after a failure,
 * not when folders were missing, and not without holding the destination lock.
 */
#include "Retention.h"

#include "engine/DeleteSaves.h"
#include "engine/Reporting.h"
#include "engine/SaveList.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace MainFunctions {

namespace {

QDateTime madeAt(const SaveListRow& row)
{
    // The date must be "dd/MM/yyyy" and the time "HH:mm:ss"; a time that does not parse counts as
    // midnight, so such a row sorts as the first second of its day.
    const QDate date = QDate::fromString(row.date, QStringLiteral("dd/MM/yyyy"));
    // The time is left out at exactly midnight.
    const QTime time = row.time.isEmpty() ? QTime(0, 0) : QTime::fromString(row.time, QStringLiteral("HH:mm:ss"));
    return QDateTime(date, time.isValid() ? time : QTime(0, 0));
}

} // namespace

bool MadeAfter(const SaveListRow& a, const SaveListRow& b)
{
    const QDateTime ta = madeAt(a);
    const QDateTime tb = madeAt(b);
    if (ta != tb)
        return ta > tb;
    // On equal times the larger native file name counts as the newer, so the order stays total and
    // the sort is repeatable.
    return a.nativeFileName() > b.nativeFileName();
}

int PruneSaves(const QString& DestFolder, const QString& SaveName, int Keep, const QString& JustMade)
{
    if (Keep <= 0)
        return 0;
    SaveList list;
    LoadSaveList(list, DestFolder, true);
    const QByteArray justMade = NativeName::toNative(QFileInfo(JustMade).fileName());
    QList<int> others;
    bool madeListed = false;
    for (int i = 0; i < list.count(); ++i) {
        const SaveListRow& row = list.rows()[i];
        if (row.name != SaveName)
            continue;
        if (!JustMade.isEmpty() && row.nativeFileName() == justMade)
            madeListed = true;
        else
            others << i;
    }
    std::sort(others.begin(), others.end(), [&](int a, int b) { return MadeAfter(list.rows()[a], list.rows()[b]); });
    // A listed just-made save takes one of the Keep places. With Keep 3 and five other saves,
    // keepOthers is 2, so indices 2, 3 and 4 of the newest-first list are deleted.
    const int keepOthers = madeListed ? Keep - 1 : Keep;
    int pruned = 0;
    for (int k = keepOthers; k < others.size(); ++k) {
        // Each surplus row is selected and deleted in its own pass, so pruned counts only the
        // deletions that reported success.
        list.select(others[k]);
        const SaveListRow& row = list.rows()[others[k]];
        // Keep 1 uses the singular message, which carries no count.
        AddLog(Keep == 1 ? MainMsg::Format(MainMsg::sPrunedSaveOne, {row.name, row.date, row.time})
                         : MainMsg::Format(MainMsg::sPrunedSave, {row.name, row.date, row.time, Keep}));
        if (DeleteSelectedSaves(list, DestFolder, false))
            ++pruned;
    }
    return pruned;
}

void PruneAfterSave(DestinationLock& lock, const QString& DestFolder, const QString& SaveName, int Keep,
                    const QString& JustMade, const QStringList& MissingFolders)
{
    // After a failure the older saves are all there is.
    if (Keep <= 0 || JustMade.isEmpty() || WorkFailed())
        return;
    // The older saves may be all that holds the data of a folder this one could not find.
    if (!MissingFolders.isEmpty()) {
        QStringList shown;
        for (const QString& folder : MissingFolders)
            shown << QStringLiteral("« ") + NativeName::display(folder) + QStringLiteral(" »");
        AddLog(MainMsg::Format(MainMsg::sPruneSkippedMissing, {shown.join(QStringLiteral(", "))}));
        return;
    }
    // Failing to hold the folder means another took the destination meanwhile; nothing is pruned.
    if (!lock.holdFolder()) {
        AddLog(MainMsg::Format(MainMsg::sDestinationBusy, {NativeName::display(DestFolder)}));
        return;
    }
    PruneSaves(DestFolder, SaveName, Keep, JustMade);
}

} // namespace MainFunctions
