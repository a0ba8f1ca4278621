#include "WineHiveFormat.h"

#include "HexByteList.h"
#include "RegistryError.h"
#include "RegistryRoots.h"
#include "util/MainMsg.h"

#include <QStringDecoder>
#include <QtEndian>

namespace Platform {

namespace {

constexpr quint64 kTicksPerSecond = 10000000;
constexpr quint64 kTicks1601To1970 = 116444736000000000ULL;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v';
}

// Reads a hive file line by line, keeping the line number for the error.
class HiveReader
{
public:
    HiveReader(const QByteArray& bytes, const QString& fileName)
        : m_fileName(fileName)
    {
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = bytes.indexOf('\n', start);
            if (end < 0) {
                m_lines << QByteArrayView(bytes).sliced(start);
                break;
            }
            m_lines << QByteArrayView(bytes).sliced(start, end - start);
            start = end + 1;
        }
        // Wine ends every line, the last one too: a file cut anywhere but at a line end shows it here.
        if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
            m_index = m_lines.size() - 1;
            fail(MainMsg::sStoreIncompleteLastLine);
        }
    }

    std::unique_ptr<RegistryKey> read()
    {
        auto root = std::make_unique<RegistryKey>();
        m_index = 0;
        if (lineText().trimmed() != QLatin1String("WINE REGISTRY Version 2"))
            fail(MainMsg::sStoreMissingHeader);
        RegistryKey* current = nullptr;
        for (m_index = 1; m_index < m_lines.size(); ++m_index) {
            m_text = lineText();
            m_pos = 0;
            skipBlanks();
            if (atEnd())
                continue;
            switch (m_text[m_pos].unicode()) {
            case u'[':
                current = readKeyLine(*root);
                break;
            case u'@':
            case u'"':
                if (!current)
                    fail(MainMsg::sStoreValueBeforeKey);
                readValueLine(*current);
                break;
            case u'#':
                if (current && QStringView(m_text).mid(m_pos).startsWith(u"#time="))
                    readTimeLine(*current);
                break; // other options (#arch, #class, #link) mean nothing here
            case u';':
                break;
            default:
                fail(MainMsg::sRegUnknownLine);
            }
        }
        return root;
    }

private:
    [[noreturn]] void fail(QStringView reason) const
    {
        throw RegistryError(RegistryErrorKind::CorruptHive,
                            MainMsg::Format(MainMsg::sStoreCorruptHive, {m_fileName, m_index + 1, reason.toString()}));
    }

    QString lineText() const
    {
        QByteArrayView line = m_lines[m_index];
        if (line.endsWith('\r'))
            line.chop(1);
        bool ascii = true;
        for (char c : line)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii)
            return QString::fromLatin1(line);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(line);
        if (decoder.hasError())
            fail(MainMsg::sStoreBadUtf8);
        return text;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

    void skipBlanks()
    {
        while (!atEnd() && isBlank(m_text[m_pos]))
            ++m_pos;
    }

    bool skipPrefix(QStringView prefix)
    {
        if (!QStringView(m_text).mid(m_pos).startsWith(prefix))
            return false;
        m_pos += prefix.size();
        return true;
    }

    void expectLineEnd(QStringView reason)
    {
        skipBlanks();
        if (!atEnd())
            fail(reason);
    }

    // A string with Wine's escapes, from the current position up to the unescaped end character.
    QString readString(char16_t end)
    {
        QString out;
        for (;;) {
            if (atEnd())
                fail(MainMsg::sRegUnterminatedString);
            QChar c = m_text[m_pos++];
            if (c == end)
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (atEnd())
                fail(MainMsg::sRegUnterminatedString);
            c = m_text[m_pos++];
            switch (c.unicode()) {
            case u'a':
                out += QChar(7);
                break;
            case u'b':
                out += QChar(8);
                break;
            case u't':
                out += QChar(9);
                break;
            case u'n':
                out += QChar(10);
                break;
            case u'v':
                out += QChar(11);
                break;
            case u'f':
                out += QChar(12);
                break;
            case u'r':
                out += QChar(13);
                break;
            case u'e':
                out += QChar(27);
                break;
            case u'x': {
                uint code = 0;
                int digits = 0;
                while (digits < 4 && !atEnd() && isHexDigit(m_text[m_pos])) {
                    code = code * 16 + hexDigitValue(m_text[m_pos++]);
                    ++digits;
                }
                if (digits == 0)
                    fail(MainMsg::sStoreEscapeWithoutDigit);
                out += QChar(char16_t(code));
                break;
            }
            default:
                if (c >= u'0' && c <= u'7') {
                    uint code = c.unicode() - u'0';
                    for (int digits = 1; digits < 3 && !atEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'7';
                         ++digits)
                        code = code * 8 + (m_text[m_pos++].unicode() - u'0');
                    out += QChar(char16_t(code));
                } else {
                    out += c; // \\, \", \[, \] and any other character stand for themselves
                }
            }
        }
    }

    RegistryKey* readKeyLine(RegistryKey& root)
    {
        ++m_pos;
        const QString path = readString(u']');
        skipBlanks();
        const qsizetype digitsStart = m_pos;
        while (!atEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9')
            ++m_pos;
        bool ok = true;
        const quint64 seconds =
            m_pos > digitsStart ? QStringView(m_text).mid(digitsStart, m_pos - digitsStart).toULongLong(&ok) : 0;
        if (!ok)
            fail(MainMsg::sStoreBadKeyDate);
        expectLineEnd(MainMsg::sStoreTextAfterKeyName);

        const quint64 time = m_pos > digitsStart ? WineHiveFormat::fileTimeFromUnix(seconds) : 0;
        RegistryKey* key = &root;
        if (!path.isEmpty()) {
            const QStringList names = path.split(u'\\');
            if (names.size() > RegistryRoots::kMaxKeyDepth)
                fail(MainMsg::Format(MainMsg::sStoreKeyTooDeepReason, {RegistryRoots::kMaxKeyDepth}));
            for (const QString& name : names) {
                if (name.isEmpty())
                    fail(MainMsg::sStoreEmptyKeyName);
                key = &key->ensureSubKey(name, time);
            }
        }
        key->setModified(time);
        return key;
    }

    void readTimeLine(RegistryKey& key)
    {
        m_pos += 6;
        quint64 time = 0;
        int digits = 0;
        while (!atEnd() && isHexDigit(m_text[m_pos]) && digits < 16) {
            time = time * 16 + hexDigitValue(m_text[m_pos++]);
            ++digits;
        }
        if (digits == 0)
            fail(MainMsg::sStoreBadKeyDate);
        expectLineEnd(MainMsg::sStoreBadKeyDate);
        key.setModified(time);
    }

    // A type number in hex followed by ')'.
    quint32 readTypeNumber()
    {
        quint32 type = 0;
        int digits = 0;
        while (!atEnd() && isHexDigit(m_text[m_pos]) && digits < 8) {
            type = type * 16 + hexDigitValue(m_text[m_pos++]);
            ++digits;
        }
        if (digits == 0 || !skipPrefix(u")"))
            fail(MainMsg::sStoreBadValueType);
        return type;
    }

    void readValueLine(RegistryKey& key)
    {
        RegistryValue value;
        if (m_text[m_pos] == u'@') {
            ++m_pos;
        } else {
            ++m_pos;
            value.name = readString(u'"');
        }
        skipBlanks();
        if (!skipPrefix(u"="))
            fail(MainMsg::sRegMissingEquals);
        skipBlanks();

        if (skipPrefix(u"\"") || skipPrefix(u"str:\"")) {
            value.type = RegType::Sz;
            value.data = readStringData();
        } else if (skipPrefix(u"str(")) {
            value.type = readTypeNumber();
            if (!skipPrefix(u":\""))
                fail(MainMsg::sStoreBadValueType);
            value.data = readStringData();
        } else if (skipPrefix(u"dword:")) {
            value.type = RegType::Dword;
            quint32 number = 0;
            int digits = 0;
            while (!atEnd() && isHexDigit(m_text[m_pos]) && digits < 8) {
                number = number * 16 + hexDigitValue(m_text[m_pos++]);
                ++digits;
            }
            if (digits == 0)
                fail(MainMsg::sStoreBadDword);
            expectLineEnd(MainMsg::sStoreBadDword);
            value.data.resize(4);
            qToLittleEndian(number, value.data.data());
        } else if (skipPrefix(u"hex:")) {
            value.type = RegType::Binary;
            value.data = readHexData();
        } else if (skipPrefix(u"hex(")) {
            value.type = readTypeNumber();
            if (!skipPrefix(u":"))
                fail(MainMsg::sStoreBadValueType);
            value.data = readHexData();
        } else {
            fail(MainMsg::sStoreUnknownValueType);
        }
        key.setValue(value);
    }

    QByteArray readStringData()
    {
        const QString text = readString(u'"');
        expectLineEnd(MainMsg::sStoreTextAfterString);
        return utf16Data(text, true);
    }

    // Bytes as hex numbers of one or two digits separated by commas; a backslash at the end of a line goes on
    // with the next.
    QByteArray readHexData()
    {
        static constexpr HexByteListSyntax kSyntax{u" \t\r\f\v", true, false};
        QByteArray data;
        HexByteListLines lines{m_text, m_pos, m_index, m_lines.size(), m_lines.last().isEmpty(), [this] {
                                   ++m_index;
                                   return lineText();
                               }};
        switch (readHexByteList(kSyntax, lines, data)) {
        case HexByteListFault::None:
            break;
        case HexByteListFault::BadData:
            fail(MainMsg::sRegBadHex);
        case HexByteListFault::EndsAfterComma:
            fail(MainMsg::sStoreIncompleteHex);
        case HexByteListFault::ContinuationAtEnd:
            fail(MainMsg::sRegContinuationAtEnd);
        }
        return data;
    }

    const QString& m_fileName;
    QList<QByteArrayView> m_lines;
    qsizetype m_index = 0;
    QString m_text;
    qsizetype m_pos = 0;
};

// Appends text with the escapes of Wine's dump_strW: C escapes and octal for control characters, \xHHHH
// above 127 (four digits when a hex digit follows), a backslash before \ and the two extra characters.
void appendEscaped(QByteArray& out, QStringView text, char extra1, char extra2)
{
    static constexpr char kEscapes[] = ".......abtnvfr.............e....";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
        if (c > 127) {
            const bool nextIsHex = next < 128 && isHexDigit(QChar(next));
            out += "\\x";
            out += QByteArray::number(c, 16).rightJustified(nextIsHex ? 4 : 0, '0');
        } else if (c < 32) {
            out += '\\';
            if (kEscapes[c] != '.')
                out += kEscapes[c];
            else
                out += QByteArray::number(c, 8).rightJustified(next >= u'0' && next <= u'7' ? 3 : 0, '0');
        } else {
            if (c == u'\\' || c == char16_t(extra1) || c == char16_t(extra2))
                out += '\\';
            out += char(c);
        }
    }
}

bool isWellFormedString(const RegistryValue& value)
{
    const QByteArray& d = value.data;
    return d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0;
}

void appendValue(QByteArray& out, const RegistryValue& value)
{
    const qsizetype lineStart = out.size();
    if (value.name.isEmpty()) {
        out += "@=";
    } else {
        out += '"';
        appendEscaped(out, value.name, '"', '"');
        out += "\"=";
    }
    switch (value.type) {
    case RegType::Sz:
    case RegType::ExpandSz:
    case RegType::MultiSz:
        if (!isWellFormedString(value))
            break;
        if (value.type != RegType::Sz)
            out += "str(" + QByteArray::number(value.type, 16) + "):";
        out += '"';
        appendEscaped(out, utf16Text(value.data.left(value.data.size() - 2)), '"', '"');
        out += "\"\n";
        return;
    case RegType::Dword:
        if (value.data.size() != 4)
            break;
        out += "dword:" +
               QByteArray::number(qFromLittleEndian<quint32>(value.data.constData()), 16).rightJustified(8, '0') + '\n';
        return;
    }
    out += value.type == RegType::Binary ? QByteArray("hex:") : "hex(" + QByteArray::number(value.type, 16) + "):";
    // Wine wraps after the comma that takes the line past 76 characters.
    qsizetype count = out.size() - lineStart;
    for (qsizetype i = 0; i < value.data.size(); ++i) {
        out += QByteArray::number(static_cast<uchar>(value.data[i]), 16).rightJustified(2, '0');
        count += 2;
        if (i < value.data.size() - 1) {
            out += ',';
            if (++count > 76) {
                out += "\\\n  ";
                count = 2;
            }
        }
    }
    out += '\n';
}

// The key and every key under it, parents first and sub-keys in order; a stack of its own rather than
// recursion, so that no tree can exhaust the program's.
void appendTree(QByteArray& out, const RegistryKey& top)
{
    std::vector<std::pair<const RegistryKey*, QByteArray>> pending{{&top, QByteArray()}};
    while (!pending.empty()) {
        const auto [key, path] = std::move(pending.back());
        pending.pop_back();
        // A key with sub-keys and no values is written through its sub-keys alone, as Wine does.
        if (key->hasValues() || !key->hasSubKeys()) {
            out += "\n[" + path + "] " + QByteArray::number(WineHiveFormat::unixFromFileTime(key->modified())) + '\n';
            out += "#time=" + QByteArray::number(quint32(key->modified() >> 32), 16) +
                   QByteArray::number(quint32(key->modified()), 16).rightJustified(8, '0') + '\n';
            for (const RegistryValue& value : key->values())
                appendValue(out, value);
        }
        const std::vector<const RegistryKey*> subs = key->subKeys();
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
            QByteArray subPath = path;
            if (!subPath.isEmpty())
                subPath += "\\\\";
            appendEscaped(subPath, (*it)->name(), '[', ']');
            pending.emplace_back(*it, std::move(subPath));
        }
    }
}

} // namespace

std::unique_ptr<RegistryKey> WineHiveFormat::parse(const QByteArray& bytes, const QString& fileName)
{
    return HiveReader(bytes, fileName).read();
}

QByteArray WineHiveFormat::serialize(const RegistryKey& root, QByteArrayView relativeTo)
{
    QByteArray out =
        "WINE REGISTRY Version 2\n;; All keys relative to " + relativeTo.toByteArray() + "\n\n#arch=win64\n";
    appendTree(out, root);
    return out;
}

quint64 WineHiveFormat::fileTimeFromUnix(quint64 seconds)
{
    return seconds * kTicksPerSecond + kTicks1601To1970;
}

quint64 WineHiveFormat::unixFromFileTime(quint64 fileTime)
{
    return fileTime < kTicks1601To1970 ? 0 : quint32((fileTime - kTicks1601To1970) / kTicksPerSecond);
}

} // namespace Platform
