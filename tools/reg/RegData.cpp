/*
 * Converts registry value types between their REG_ names and numbers, and value data between
 * command-line text and stored bytes, in both directions. The kTypes table serves both name
 * lookups. fromText picks a parser by type: UTF-16 strings, multi-string lists, fixed-width
 * integers or hex bytes. toText reverses this and falls back to hex digits for anything it cannot
 * read as its type. Nothing here keeps state between calls.
 */
#include "RegData.h"

#include "platform/linux/HexByteList.h"
#include "platform/linux/RegistryValue.h"

#include <QStringList>
#include <QtEndian>

namespace RegData {

using namespace Platform;

namespace {

// One table row; forAdd marks the names typeFromName accepts, while typeName searches every row.
struct TypeName
{
    QStringView name;
    quint32 type;
    bool forAdd;
};

// Order matters to typeName, which returns the first row with a matching number: REG_DWORD
// precedes REG_DWORD_LITTLE_ENDIAN, so a little-endian DWORD is shown as REG_DWORD.
constexpr TypeName kTypes[] = {
    {u"REG_NONE", RegType::None, true},
    {u"REG_SZ", RegType::Sz, true},
    {u"REG_EXPAND_SZ", RegType::ExpandSz, true},
    {u"REG_BINARY", RegType::Binary, true},
    {u"REG_DWORD", RegType::Dword, true},
    {u"REG_DWORD_LITTLE_ENDIAN", RegType::Dword, true},
    {u"REG_DWORD_BIG_ENDIAN", RegType::DwordBigEndian, true},
    {u"REG_LINK", RegType::Link, false},
    {u"REG_MULTI_SZ", RegType::MultiSz, true},
    {u"REG_RESOURCE_LIST", RegType::ResourceList, false},
    {u"REG_FULL_RESOURCE_DESCRIPTOR", RegType::FullResourceDescriptor, false},
    {u"REG_RESOURCE_REQUIREMENTS_LIST", RegType::ResourceRequirementsList, false},
    {u"REG_QWORD", RegType::Qword, true},
};

// A whole number in decimal or 0x-hex, no sign, at most max.
std::optional<quint64> parseNumber(const QString& text, quint64 max)
{
    QStringView digits = text;
    quint64 base = 10;
    // The prefix is matched in either case, 0x or 0X; a bare 0x or empty text leaves no digits and
    // fails below.
    if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
        digits = digits.mid(2);
        base = 16;
    }
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : digits) {
        const int digit = hexDigitValue(c);
        // A digit at or above the base rejects hex letters in decimal text, and any character
        // hexDigitValue refuses (such as a sign) fails. The last test stops before value * base +
        // digit exceeds max. With max 0xFFFFFFFF, 4294967295 passes because 429496729 is not above
        // (4294967295 - 5) / 10 = 429496729. 4294967296 fails because 429496729 is above
        // (4294967295 - 6) / 10 = 429496728.
        if (digit < 0 || quint64(digit) >= base || value > (max - quint64(digit)) / base)
            return std::nullopt;
        value = value * base + quint64(digit);
    }
    return value;
}

// Hex digits, two to a byte; an odd count reads as if a 0 stood before the first digit.
std::optional<QByteArray> parseHex(const QString& text)
{
    QByteArray data;
    qsizetype i = 0;
    // An odd count takes the first digit alone, so ABC gives bytes 0A BC, and the pair loop never
    // reads past the end; empty text gives empty data.
    if (text.size() % 2) {
        const int low = hexDigitValue(text[0]);
        if (low < 0)
            return std::nullopt;
        data.append(char(low));
        i = 1;
    }
    for (; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        data.append(char(high * 16 + low));
    }
    return data;
}

std::optional<QByteArray> parseMulti(const QString& text, std::optional<QChar> separator)
{
    // Empty text becomes a list with no strings, only the closing terminator.
    if (text.isEmpty())
        return utf16Data(u"", true);
    // Without /s the separator is the two-character text backslash-zero, not a NUL character;
    // a\0b\0 splits into a, b and a trailing empty part.
    QStringList parts = separator ? text.split(*separator) : text.split(QStringLiteral("\\0"));
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast(); // a separator at the end only closes the last string
    QByteArray data;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return std::nullopt; // an empty string would end the list early
        data += utf16Data(part, true);
    }
    // Each string is encoded with the terminator flag, and one more empty terminated string closes
    // the list, so a and b become a NUL b NUL NUL.
    return data + utf16Data(u"", true);
}

// Uppercase with no separators: bytes 0A FF give 0AFF.
QString hexDigits(const QByteArray& data)
{
    return QString::fromLatin1(data.toHex().toUpper());
}

} // namespace

// Case-insensitive over forAdd rows only, so REG_LINK or REG_RESOURCE_LIST gives nullopt even
// though typeName knows them.
std::optional<quint32> typeFromName(QStringView name)
{
    for (const TypeName& entry : kTypes) {
        if (entry.forAdd && name.compare(entry.name, Qt::CaseInsensitive) == 0)
            return entry.type;
    }
    return std::nullopt;
}

QString typeName(quint32 type)
{
    for (const TypeName& entry : kTypes) {
        if (entry.type == type)
            return entry.name.toString();
    }
    // A number with no row, such as 0x1234, is shown in lowercase hex with no padding.
    return QStringLiteral("0x") + QString::number(type, 16);
}

std::optional<QByteArray> fromText(quint32 type, const std::optional<QString>& text, std::optional<QChar> separator)
{
    switch (type) {
    case RegType::Sz:
    case RegType::ExpandSz:
        // Without /d the value is an empty string, stored with its terminator.
        return utf16Data(text.value_or(QString()), true);
    case RegType::None:
        // Without data a REG_NONE value holds nothing at all; with data, the text as a string.
        return text ? utf16Data(*text, true) : QByteArray();
    case RegType::MultiSz:
        return parseMulti(text.value_or(QString()), separator);
    case RegType::Dword:
    case RegType::DwordBigEndian: {
        // Without /d a number defaults to 0, while an empty /d fails because it has no digits.
        // Both DWORD forms take four bytes and differ only in byte order.
        const std::optional<quint64> number = parseNumber(text.value_or(QStringLiteral("0")), 0xFFFFFFFFu);
        if (!number)
            return std::nullopt;
        QByteArray data(4, '\0');
        if (type == RegType::Dword)
            qToLittleEndian(quint32(*number), data.data());
        else
            qToBigEndian(quint32(*number), data.data());
        return data;
    }
    case RegType::Qword: {
        const std::optional<quint64> number = parseNumber(text.value_or(QStringLiteral("0")), ~quint64(0));
        if (!number)
            return std::nullopt;
        QByteArray data(8, '\0');
        qToLittleEndian(*number, data.data());
        return data;
    }
    default:
        // Binary and every type not listed above, including those typeFromName refuses, take hex
        // digits; no /d gives empty data.
        return parseHex(text.value_or(QString()));
    }
}

QString toText(quint32 type, const QByteArray& data)
{
    switch (type) {
    case RegType::Sz:
    case RegType::ExpandSz: {
        const QString text = utf16Text(data);
        const qsizetype nul = text.indexOf(QChar(0));
        // Only the text before the first NUL is shown, whatever follows it.
        return nul < 0 ? text : text.left(nul);
    }
    case RegType::MultiSz: {
        QString text = utf16Text(data);
        // The last string's NUL, then the NUL that ends the list.
        for (int i = 0; i < 2 && text.endsWith(QChar(0)); ++i)
            text.chop(1);
        return text.replace(QChar(0), QStringLiteral("\\0"));
    }
    case RegType::Dword:
        // A number is shown only at its exact width; a DWORD of three bytes falls through to hex
        // digits, for example 0A0B0C.
        if (data.size() == 4)
            return QStringLiteral("0x") + QString::number(qFromLittleEndian<quint32>(data.constData()), 16);
        break;
    case RegType::DwordBigEndian:
        if (data.size() == 4)
            return QStringLiteral("0x") + QString::number(qFromBigEndian<quint32>(data.constData()), 16);
        break;
    case RegType::Qword:
        if (data.size() == 8)
            return QStringLiteral("0x") + QString::number(qFromLittleEndian<quint64>(data.constData()), 16);
        break;
    }
    return hexDigits(data);
}

} // namespace RegData
