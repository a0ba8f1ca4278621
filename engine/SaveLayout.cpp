#include "SaveLayout.h"

#include <QTimeZone>

namespace MainFunctions {

qint64 LocalStamp(const QDateTime& localNow)
{
    const QDateTime asCalendar(localNow.date(), localNow.time(), QTimeZone::utc());
    // Integer division truncates toward zero, as the stamp must before 1970 too.
    return asCalendar.toMSecsSinceEpoch() / 1000;
}

QString BuildBaseName(const QString& saveName, const QDateTime& localNow)
{
    QString base = saveName;
    base.replace(u' ', u'_');
    return base + u'-' + QString::number(LocalStamp(localNow));
}

QString ItemName(const QString& baseName, int index)
{
    return baseName + QString::number(index);
}

QString IncludeTrailingDelimiter(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

} // namespace MainFunctions
