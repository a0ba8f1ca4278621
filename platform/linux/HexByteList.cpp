/*
 * Parses the comma-separated hexadecimal byte lists of registry text files, valuing each digit
 * through hexDigitValue. A line's closing backslash goes on with the next line, got from the
 * caller's nextLine; lines.text and lines.pos are references into the caller's own state, so they
 * move along with the caller.
 */
#include "HexByteList.h"

namespace Platform {

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

HexByteListFault readHexByteList(const HexByteListSyntax& syntax, HexByteListLines& lines, QByteArray& data)
{
    QString& text = lines.text;
    qsizetype& pos = lines.pos;
    const auto atEnd = [&] { return pos >= text.size(); };
    const auto skipBlanks = [&] {
        while (!atEnd() && syntax.blanks.contains(text[pos]))
            ++pos;
    };
    const auto hexAt = [&](qsizetype at) { return at < text.size() ? hexDigitValue(text[at]) : -1; };

    // These two flags make bytes and commas alternate: a comma may only follow a byte, and a byte
    // may not follow a byte. In "01,,02" the second comma is read as a digit, which gives -1 and
    // so BadData.
    bool afterComma = false;
    bool afterByte = false;
    for (;;) {
        skipBlanks();
        if (atEnd() || (syntax.commentEnds && text[pos] == u';'))
            return afterComma ? HexByteListFault::EndsAfterComma : HexByteListFault::None;
        const QChar c = text[pos];
        if (c == u'\\') {
            ++pos;
            skipBlanks();
            if (!atEnd())
                return HexByteListFault::BadData;
            // A blank last line is what follows the file's final line break, not a line to go on with.
            if (lines.index + 1 >= lines.count || (lines.index + 2 == lines.count && lines.lastLineBlank))
                return HexByteListFault::ContinuationAtEnd;
            text = lines.nextLine();
            ++lines.index;
            pos = 0;
            continue;
        }
        if (c == u',' && afterByte) {
            ++pos;
            afterComma = true;
            afterByte = false;
            continue;
        }
        int byte = hexDigitValue(c);
        if (afterByte || byte < 0)
            return HexByteListFault::BadData;
        ++pos;
        // With oneDigitBytes set, "a" gives 10, and without it a lone digit is BadData. A third
        // digit in a row, as in "123", is BadData either way.
        if (hexAt(pos) >= 0)
            byte = byte * 16 + hexDigitValue(text[pos++]);
        else if (!syntax.oneDigitBytes)
            return HexByteListFault::BadData;
        if (hexAt(pos) >= 0)
            return HexByteListFault::BadData;
        data.append(char(byte));
        afterByte = true;
        afterComma = false;
    }
}

} // namespace Platform
