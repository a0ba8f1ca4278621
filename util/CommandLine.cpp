#include "CommandLine.h"

namespace CommandLine {

QStringList split(QStringView line)
{
    QStringList args;
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i >= n)
            break;

        QString arg;
        bool inQuotes = false;
        while (i < n) {
            const QChar c = line[i];
            if (!inQuotes && (c == u' ' || c == u'\t'))
                break;
            if (c == u'\\') {
                qsizetype count = 0;
                while (i < n && line[i] == u'\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    arg += QString(count / 2, u'\\');
                    if (count % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                    // With an even count the quote is handled by the next turn of the loop.
                } else {
                    arg += QString(count, u'\\');
                }
                continue;
            }
            if (c == u'"') {
                if (inQuotes && i + 1 < n && line[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                    continue;
                }
                inQuotes = !inQuotes;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        args << arg;
    }
    return args;
}

QString quote(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    qsizetype backslashes = 0;
    for (const QChar c : value) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Backslashes before a quote are doubled, and one more escapes the quote itself.
            out += QString(backslashes * 2 + 1, u'\\');
            out += u'"';
        } else {
            out += QString(backslashes, u'\\');
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so that they do not escape it.
    out += QString(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

} // namespace CommandLine
