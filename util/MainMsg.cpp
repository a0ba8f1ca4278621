/*
 * Builds the text in one pass over fmt, keeping a cursor into args. %s and %d take the argument
 * under the cursor and move it on, %N:s moves the cursor first, and a % sequence that ends without
 * s or d is copied unchanged.
 */
#include "MainMsg.h"

namespace MainMsg {

QString Format(QStringView fmt, std::initializer_list<QVariant> args)
{
    QString out;
    out.reserve(fmt.size() + 32);
    auto next = args.begin();
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c != u'%' || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (fmt[j] == u'%') {
            out += u'%';
            i = j;
            continue;
        }
        int width = 0;
        while (j < fmt.size() && fmt[j].isDigit()) {
            width = width * 10 + fmt[j].digitValue();
            ++j;
        }
        // "%1:s" names its argument by index instead of taking the next one.
        if (j < fmt.size() && fmt[j] == u':' && j > i + 1) {
            // With {"a", "b"}, "%1:s %0:s" gives "b a". An index past the end leaves the cursor at
            // end, so this placeholder and every later one come out empty, padded to their width
            // if they have one.
            next = width < static_cast<int>(args.size()) ? args.begin() + width : args.end();
            width = 0;
            ++j;
        }
        if (j >= fmt.size() || (fmt[j] != u's' && fmt[j] != u'd')) {
            out += fmt.mid(i, j - i); // not a placeholder: copied as it stands
            i = j - 1;
            continue;
        }
        QString value;
        if (next != args.end()) {
            value = fmt[j] == u'd' ? QString::number(next->toLongLong()) : next->toString();
            ++next;
        }
        if (value.size() < width)
            value = QString(width - value.size(), u' ') + value;
        out += value;
        i = j;
    }
    return out;
}

} // namespace MainMsg
