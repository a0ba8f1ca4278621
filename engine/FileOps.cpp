#include "FileOps.h"

#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

namespace MainFunctions {

bool makePath(const QString& path, QString* reason)
{
    const QByteArray native = NativeName::toNative(path);
    QByteArray partial;
    for (const QByteArray& part : native.split('/')) {
        partial += part;
        if (!part.isEmpty() && ::mkdir(partial.constData(), 0777) != 0 && errno != EEXIST) {
            if (reason)
                *reason = Utils::ErrorReason(errno);
            return false;
        }
        partial += '/';
    }
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (reason)
            *reason = Utils::ErrorReason(errno ? errno : ENOTDIR);
        return false;
    }
    return true;
}

QString withReason(const QString& text, const QString& reason)
{
    return reason.isEmpty() ? text : MainMsg::Format(MainMsg::sWithReason, {text, reason});
}

QString toolReason(const QString& errorOutput)
{
    QString line = errorOutput.trimmed().split(u'\n').constLast().trimmed();
    const QString prefix = QStringLiteral("ERREUR : ");
    if (line.startsWith(prefix))
        line = line.mid(prefix.size());
    if (line.endsWith(u'.'))
        line.chop(1);
    return line;
}

} // namespace MainFunctions
