#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>

namespace Platform {

// The value of an ASCII hexadecimal digit, or -1 for any other character.
int hexDigitValue(QChar c);

// How a registry text file writes its lists of bytes: "01,02,\" going on with the next line.
struct HexByteListSyntax
{
    QStringView blanks;         // skipped around bytes, commas and a line's closing backslash
    bool oneDigitBytes = false; // a byte may be written with a single digit (Wine's hives)
    bool commentEnds = false;   // a ';' ends the list, as in .reg files
};

enum class HexByteListFault
{
    None,
    BadData,           // something else than a byte, a comma or a line's closing backslash
    EndsAfterComma,    // the list stops right after a comma
    ContinuationAtEnd, // a closing backslash with no line of data after it
};

// The line a list is read from, and how to go on with the next one.
struct HexByteListLines
{
    QString& text;                     // the current line
    qsizetype& pos;                    // where reading stands in it
    qsizetype index;                   // its number in the file, from 0
    qsizetype count;                   // lines in the file
    bool lastLineBlank;                // the file's last line holds blanks only, so no data can go on there
    std::function<QString()> nextLine; // moves the caller to the next line and gives its text
};

// Appends the bytes of the list at lines.pos to data, leaving pos after the list (or on the fault).
HexByteListFault readHexByteList(const HexByteListSyntax& syntax, HexByteListLines& lines, QByteArray& data);

} // namespace Platform
