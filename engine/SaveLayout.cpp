/*
 * Derives the names of a save's files from its name and the local time, and checks that a save
 * name and a descriptor entry stay plain file names. CheckSaveName measures the base name
 * BuildBaseName would give right now, so a change to that format changes which names are refused.
 */
#include "SaveLayout.h"

#include "util/MainMsg.h"

#include <QFile>
#include <QTimeZone>

namespace MainFunctions {

qint64 LocalStamp(const QDateTime& localNow)
{
    // Rebuilding the same calendar values in UTC drops the zone offset: 1970-01-01 00:00:10 local
    // gives 10 in every time zone.
    const QDateTime asCalendar(localNow.date(), localNow.time(), QTimeZone::utc());
    // Integer division truncates toward zero, as the stamp must before 1970 too.
    return asCalendar.toMSecsSinceEpoch() / 1000;
}

QString BuildBaseName(const QString& saveName, const QDateTime& localNow)
{
    QString base = saveName;
    // Only blanks change: "My save" at stamp 10 gives "My_save-10".
    base.replace(u' ', u'_');
    return base + u'-' + QString::number(LocalStamp(localNow));
}

bool CheckSaveName(const QString& saveName, QString* reason)
{
    const auto refuse = [reason](QStringView why) {
        if (reason)
            *reason = why.toString();
        return false;
    };
    if (saveName.isEmpty())
        return refuse(MainMsg::sNameEmpty);
    for (const QChar c : saveName) {
        if (c == u'/' || c == u'=' || c == u'\r' || c == u'\n' || c == QChar(0))
            return refuse(MainMsg::sNameBadCharacter);
    }
    if (saveName.startsWith(u'[') || saveName.startsWith(u';'))
        return refuse(MainMsg::sNameBadStart);
    // The longest file of a save: the base name, an index of up to ten digits and ".zip", within NAME_MAX.
    const qsizetype longest = QFile::encodeName(BuildBaseName(saveName, QDateTime::currentDateTime())).size() + 10 + 4;
    // The length is the encoded byte count, so a character that takes several bytes counts several
    // times; the stamp comes from the current time, so it has the digits a save made now would
    // have.
    if (longest > 255)
        return refuse(MainMsg::sReasonNameTooLong);
    return true;
}

bool IsItemName(const QString& entryName)
{
    // Besides the empty name, "." and "..", any slash or NUL is refused, so the entry can only
    // name a file directly inside the save folder.
    return !entryName.isEmpty() && entryName != QLatin1String(".") && entryName != QLatin1String("..") &&
           !entryName.contains(u'/') && !entryName.contains(QChar(0));
}

QString ItemName(const QString& baseName, int index)
{
    // No separator is added: base "My_save-10" with index 3 gives "My_save-103".
    return baseName + QString::number(index);
}

QString IncludeTrailingDelimiter(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

} // namespace MainFunctions
