/*
 * Keeps the configured suffixes as ".suffix" endings and tests file names against them without
 * regard to case, which decides which files are stored uncompressed.
 */
#include "StoreSuffixes.h"

#include "EntryName.h"

StoreSuffixes::StoreSuffixes(const QStringList& suffixes)
{
    for (const QString& suffix : suffixes) {
        // Empty suffixes are dropped: an ending of just "." would match every name that ends in a
        // dot.
        if (!suffix.isEmpty())
            m_endings.append(QLatin1Char('.') + suffix);
    }
}

bool StoreSuffixes::matches(std::string_view fileName) const
{
    // With no endings the name is not even converted.
    if (m_endings.isEmpty())
        return false;
    // The raw bytes become a QString first so the case-insensitive comparison works on characters:
    // "photo.JPG" matches the ending ".jpg".
    const QString name = EntryName::display(fileName);
    for (const QString& ending : m_endings) {
        if (name.endsWith(ending, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QStringList StoreSuffixes::defaults()
{
    // 26 suffixes, the count the header promises.
    return {QStringLiteral("gif"),    QStringLiteral("png"), QStringLiteral("z"),   QStringLiteral("zip"),
            QStringLiteral("zoo"),    QStringLiteral("arc"), QStringLiteral("lzh"), QStringLiteral("arj"),
            QStringLiteral("taz"),    QStringLiteral("tgz"), QStringLiteral("lha"), QStringLiteral("rar"),
            QStringLiteral("ace"),    QStringLiteral("cab"), QStringLiteral("gz"),  QStringLiteral("gzip"),
            QStringLiteral("jar"),    QStringLiteral("exe"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
            QStringLiteral("7zp"),    QStringLiteral("mp3"), QStringLiteral("wmv"), QStringLiteral("wma"),
            QStringLiteral("dvr-ms"), QStringLiteral("avi")};
}
