/*
 * Builds a key export in the text format regedit reads. exportKey resolves the key's stored path
 * and writes the header. appendTree walks the key and its sub-keys depth-first, writing for each a
 * [path] line, its value lines and a blank line. valueText renders one value as a quoted string, a
 * dword: or hex data. The text is encoded as UTF-16LE behind an FF FE byte-order mark, with CRLF
 * line ends throughout.
 */
#include "RegFileWriter.h"

#include "RegToolError.h"

#include "platform/linux/RegistryError.h"
#include "platform/linux/RegistryRoots.h"
#include "util/MainMsg.h"

#include <QtEndian>

#include <vector>

using namespace Platform;

namespace {

// Regedit breaks hex data after the comma that brings a line to 77 characters or more.
constexpr qsizetype kHexLineLimit = 77;

// Backslash and quote are always escaped. controls adds the \r, \n and \0 escapes, which value
// names need, since string data that reaches the quoted form never holds those characters.
QString escaped(QStringView text, bool controls)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\' || c == u'"') {
            out += u'\\';
            out += c;
        } else if (controls && c == u'\r') {
            out += QLatin1String("\\r");
        } else if (controls && c == u'\n') {
            out += QLatin1String("\\n");
        } else if (controls && c == QChar(0)) {
            out += QLatin1String("\\0");
        } else {
            out += c;
        }
    }
    return out;
}

// A REG_SZ that a quoted string gives back exactly: whole UTF-16 units, one final NUL, no line break.
bool isPlainString(const RegistryValue& value)
{
    const QByteArray& data = value.data;
    // Empty data, an odd byte count or any other type falls to the hex form, which keeps every
    // byte.
    if (value.type != RegType::Sz || data.size() < 2 || data.size() % 2 != 0)
        return false;
    const QString text = utf16Text(data);
    if (!text.endsWith(QChar(0)))
        return false;
    const QStringView body = QStringView(text).chopped(1);
    return !body.contains(QChar(0)) && !body.contains(u'\r') && !body.contains(u'\n');
}

// The key and every key under it, parents first and sub-keys sorted; a stack of its own rather than recursion,
// so that no key tree can exhaust the program's.
void appendTree(QString& text, RegistryTransaction& registry, RootKey root, const QString& path,
                const QString& fullPath)
{
    std::vector<std::pair<QString, QString>> pending{{path, fullPath}};
    while (!pending.empty()) {
        // at is the path in the store (empty for the root itself); shown is the same key with its
        // root's full name, as the file writes it.
        const auto [at, shown] = std::move(pending.back());
        pending.pop_back();
        // A line break in a key name would split the [path] line, so the export stops with an
        // error instead.
        if (shown.contains(u'\r') || shown.contains(u'\n'))
            throw RegToolError(MainMsg::Format(MainMsg::sRegCannotExportName, {shown}));
        text += u'[' + shown + QLatin1String("]\r\n");
        for (const RegistryValue& value : registry.values(root, at))
            text += RegFileWriter::valueText(value) + QLatin1String("\r\n");
        text += QLatin1String("\r\n");
        const QStringList names = registry.subKeyNames(root, at);
        // Pushed in reverse so that popping visits sub-keys in the order subKeyNames gave them.
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            pending.emplace_back(at.isEmpty() ? *it : at + u'\\' + *it, shown + u'\\' + *it);
    }
}

} // namespace

QString RegFileWriter::valueText(const RegistryValue& value)
{
    // An empty name is the key's default value, written as @.
    QString line = value.name.isEmpty() ? QStringLiteral("@=") : u'"' + escaped(value.name, true) + "\"=";
    if (isPlainString(value))
        return line + u'"' + escaped(QStringView(utf16Text(value.data)).chopped(1), false) + u'"';
    // Eight lowercase, zero-padded hex digits: 255 becomes dword:000000ff.
    if (value.type == RegType::Dword && value.data.size() == 4)
        return line + QStringLiteral("dword:") +
               QStringLiteral("%1").arg(qFromLittleEndian<quint32>(value.data.constData()), 8, 16, QLatin1Char('0'));

    // Other types keep their number in lowercase hex, so type 2 becomes hex(2):.
    line += value.type == RegType::Binary ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(value.type, 0, 16);
    qsizetype lineLength = line.size();
    for (qsizetype i = 0; i < value.data.size(); ++i) {
        line += QString::number(static_cast<uchar>(value.data[i]), 16).rightJustified(2, u'0');
        if (i + 1 == value.data.size())
            break;
        line += u',';
        lineLength += 3;
        // Each byte with its comma adds three characters. After a break the count restarts at two
        // for the indent, so a continuation line holds 25 bytes (2 + 25 × 3 = 77). The last byte
        // gets no comma and no break.
        if (lineLength >= kHexLineLimit) {
            line += QLatin1String("\\\r\n  ");
            lineLength = 2;
        }
    }
    return line;
}

QByteArray RegFileWriter::exportKey(RegistryTransaction& registry, RootKey root, const QString& subPath)
{
    const std::optional<QString> stored = registry.storedPath(root, subPath);
    // A missing key fails before any text is built.
    if (!stored)
        throw RegistryError(RegistryErrorKind::NotFound, MainMsg::sRegNoSuchKey.toString());
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
    const QString rootName = RegistryRoots::fullName(root);
    appendTree(text, registry, root, *stored, stored->isEmpty() ? rootName : rootName + u'\\' + *stored);
    return QByteArray("\xFF\xFE", 2) + utf16Data(text, false);
}
