#include "WineHiveFormat.h"

#include "RegistryError.h"
#include "RegistryRoots.h"
#include "util/MainMsg.h"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace Platform {

namespace {

constexpr quint64 kTicksPerSecond = 10000000;
constexpr quint64 kTicks1601To1970 = 116444736000000000ULL;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The value of each byte as an ASCII hex digit, or -1: one look-up per digit of the many in binary data.
constexpr std::array<qint8, 256> kHexValues = [] {
    std::array<qint8, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[size_t(c)] = qint8(c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1);
    return values;
}();

int hexValue(char c)
{
    return kHexValues[static_cast<unsigned char>(c)];
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool isAscii(const char* p, const char* end)
{
    // Eight bytes at a time: hive files are almost all ASCII, since Wine escapes everything else.
    quint64 bits = 0;
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        bits |= word;
    }
    for (; p < end; ++p)
        bits |= static_cast<unsigned char>(*p);
    return (bits & 0x8080808080808080ULL) == 0;
}

// Reads a hive file line by line, straight from its bytes, keeping the line number for the error. A line
// with other than ASCII in it is first checked as UTF-8 and given in the form the decoder reads it.
class HiveReader
{
public:
    HiveReader(const QByteArray& bytes, const QString& fileName)
        : m_bytes(bytes)
        , m_fileName(fileName)
    {
        // Wine ends every line, the last one too: a file cut anywhere but at a line end shows it here.
        if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
            m_index = std::count(bytes.begin(), bytes.end(), '\n');
            fail(MainMsg::sStoreIncompleteLastLine);
        }
    }

    std::unique_ptr<RegistryKey> read()
    {
        auto root = std::make_unique<RegistryKey>();
        m_index = 0;
        if (headerText().trimmed() != QLatin1String("WINE REGISTRY Version 2"))
            fail(MainMsg::sStoreMissingHeader);
        RegistryKey* current = nullptr;
        m_path.root = root.get();
        for (m_index = 1; m_nextLine < m_bytes.size(); ++m_index) {
            const qsizetype lineStart = m_nextLine;
            loadLine(lineStart);
            skipBlanks();
            if (atEnd())
                continue;
            switch (*m_pos) {
            case '[':
                closeBlock(lineStart);
                current = readKeyLine(lineStart);
                break;
            case '@':
            case '"':
                if (!current)
                    fail(MainMsg::sStoreValueBeforeKey);
                readValueLine(*current);
                break;
            case '#':
                if (current)
                    readOption(*current);
                break; // before any key (#arch) they are the header's
            case ';':
                break;
            default:
                fail(MainMsg::sRegUnknownLine);
            }
        }
        closeBlock(m_bytes.size());
        root->setSourceText(m_bytes);
        return root;
    }

private:
    [[noreturn]] void fail(QStringView reason) const
    {
        throw RegistryError(RegistryErrorKind::CorruptHive,
                            MainMsg::Format(MainMsg::sStoreCorruptHive, {m_fileName, m_index + 1, reason.toString()}));
    }

    // The text of the line at start, as the decoder gives it (a line from the file's end gives nothing).
    QString decodedLine(qsizetype start, qsizetype end) const
    {
        QByteArrayView line = QByteArrayView(m_bytes).sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(line);
        if (decoder.hasError())
            fail(MainMsg::sStoreBadUtf8);
        return text;
    }

    QString headerText()
    {
        const qsizetype newline = m_bytes.indexOf('\n');
        const qsizetype end = newline < 0 ? m_bytes.size() : newline;
        m_nextLine = newline < 0 ? m_bytes.size() : newline + 1;
        return decodedLine(0, end);
    }

    // Makes the line at start the current one, without its line break and the '\r' before it.
    void loadLine(qsizetype start)
    {
        const char* begin = m_bytes.constData() + start;
        const char* fileEnd = m_bytes.constData() + m_bytes.size();
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', size_t(fileEnd - begin)));
        const char* end = newline ? newline : fileEnd;
        m_nextLine = newline ? newline - m_bytes.constData() + 1 : m_bytes.size();
        if (isAscii(begin, end)) {
            m_pos = begin;
            m_end = end > begin && end[-1] == '\r' ? end - 1 : end;
            return;
        }
        m_converted = decodedLine(start, end - m_bytes.constData()).toUtf8();
        m_pos = m_converted.constData();
        m_end = m_pos + m_converted.size();
    }

    bool atEnd() const { return m_pos >= m_end; }

    void skipBlanks()
    {
        while (m_pos < m_end && isBlank(*m_pos))
            ++m_pos;
    }

    template <size_t N> bool skipPrefix(const char (&prefix)[N])
    {
        constexpr qsizetype length = N - 1;
        if (m_end - m_pos < length || std::memcmp(m_pos, prefix, length) != 0)
            return false;
        m_pos += length;
        return true;
    }

    void expectLineEnd(QStringView reason)
    {
        skipBlanks();
        if (!atEnd())
            fail(reason);
    }

    // Appends the character whose UTF-8 form starts at m_pos, as one or two UTF-16 units; the line was
    // checked as UTF-8 when loaded.
    void appendUtf8Char(std::u16string& out)
    {
        const auto byte = [this](int i) { return char32_t(static_cast<unsigned char>(m_pos[i])); };
        char32_t code;
        int length;
        if (byte(0) < 0xE0) {
            code = (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
            length = 2;
        } else if (byte(0) < 0xF0) {
            code = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
            length = 3;
        } else {
            code = (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
            length = 4;
        }
        m_pos += length;
        if (code > 0xFFFF) {
            out += QChar::highSurrogate(code);
            out += QChar::lowSurrogate(code);
        } else {
            out += char16_t(code);
        }
    }

    // A string with Wine's escapes, from the current position up to the unescaped end character, into out.
    void readString(char end, std::u16string& out)
    {
        out.clear();
        for (;;) {
            // The run up to the next end, escape or non-ASCII character goes over as it stands.
            const char* run = m_pos;
            while (m_pos < m_end && *m_pos != end && *m_pos != '\\' && static_cast<signed char>(*m_pos) >= 0)
                ++m_pos;
            out.append(run, m_pos);
            if (atEnd())
                fail(MainMsg::sRegUnterminatedString);
            const char c = *m_pos;
            if (c == end) {
                ++m_pos;
                return;
            }
            if (c != '\\') {
                appendUtf8Char(out);
                continue;
            }
            if (++m_pos >= m_end)
                fail(MainMsg::sRegUnterminatedString);
            readEscape(out);
        }
    }

    static char16_t letterEscape(char c)
    {
        switch (c) {
        case 'a':
            return 7;
        case 'b':
            return 8;
        case 't':
            return 9;
        case 'n':
            return 10;
        case 'v':
            return 11;
        case 'f':
            return 12;
        case 'r':
            return 13;
        case 'e':
            return 27;
        default:
            return 0;
        }
    }

    // A string up to the unescaped end character. Most have neither escapes nor other than ASCII: those are
    // left in the line, in *plain (true); the others are read into m_text.
    bool readPlainString(char end, QByteArrayView* plain)
    {
        const char* p = m_pos;
        while (p < m_end && *p != end && *p != '\\' && static_cast<signed char>(*p) >= 0)
            ++p;
        if (p < m_end && *p == end) {
            *plain = QByteArrayView(m_pos, p - m_pos);
            m_pos = p + 1;
            return true;
        }
        readString(end, m_text);
        return false;
    }

    // The character after a backslash.
    void readEscape(std::u16string& out)
    {
        const char c = *m_pos;
        if (const char16_t code = letterEscape(c)) {
            ++m_pos;
            out += code;
        } else if (c == 'x') {
            ++m_pos;
            uint code = 0;
            int digits = 0;
            for (int value; digits < 4 && m_pos < m_end && (value = hexValue(*m_pos)) >= 0; ++digits, ++m_pos)
                code = code * 16 + uint(value);
            if (digits == 0)
                fail(MainMsg::sStoreEscapeWithoutDigit);
            out += char16_t(code);
        } else if (c >= '0' && c <= '7') {
            uint code = uint(c - '0');
            ++m_pos;
            for (int digits = 1; digits < 3 && m_pos < m_end && *m_pos >= '0' && *m_pos <= '7'; ++digits)
                code = code * 8 + uint(*m_pos++ - '0');
            out += char16_t(code);
        } else if (static_cast<signed char>(c) < 0) {
            appendUtf8Char(out);
        } else {
            ++m_pos;
            out += char16_t(c); // \\, \", \[, \] and any other character stand for themselves
        }
    }

    // The lines of the key being read end where the next key line starts.
    void closeBlock(qsizetype end)
    {
        if (m_blockKey)
            m_blockKey->setTextBlock(m_blockStart, end - m_blockStart);
        m_blockKey = nullptr;
    }

    RegistryKey* readKeyLine(qsizetype lineStart)
    {
        ++m_pos;
        readString(']', m_text);
        skipBlanks();
        const char* digitsStart = m_pos;
        quint64 seconds = 0;
        bool overflow = false;
        for (; m_pos < m_end && *m_pos >= '0' && *m_pos <= '9'; ++m_pos)
            overflow = overflow || __builtin_mul_overflow(seconds, 10, &seconds) ||
                       __builtin_add_overflow(seconds, quint64(*m_pos - '0'), &seconds);
        if (overflow)
            fail(MainMsg::sStoreBadKeyDate);
        const bool dated = m_pos > digitsStart;
        expectLineEnd(MainMsg::sStoreTextAfterKeyName);

        const quint64 time = dated ? WineHiveFormat::fileTimeFromUnix(seconds) : 0;
        RegistryKey* key = m_path.find(m_text, time, [this](QStringView reason) { fail(reason); });
        // A key named by two key lines takes lines from both: neither block is the whole key.
        if (key->hadKeyLine()) {
            key->refuseTextBlock();
        } else {
            m_blockKey = key;
            m_blockStart = lineStart;
        }
        key->setModified(time);
        return key;
    }

    // The options Wine writes after a key line: its time, its class, the link mark.
    void readOption(RegistryKey& key)
    {
        if (skipPrefix("#time=")) {
            readTimeLine(key);
        } else if (skipPrefix("#class=\"")) {
            readString('"', m_text);
            expectLineEnd(MainMsg::sStoreTextAfterString);
            key.setClassName(QString(reinterpret_cast<const QChar*>(m_text.data()), qsizetype(m_text.size())));
        } else if (skipPrefix("#link")) {
            key.setLink(true); // what follows the word means nothing to Wine either
        }
    }

    void readTimeLine(RegistryKey& key)
    {
        quint64 time = 0;
        int digits = 0;
        for (int value; digits < 16 && m_pos < m_end && (value = hexValue(*m_pos)) >= 0; ++digits, ++m_pos)
            time = time * 16 + quint64(value);
        if (digits == 0)
            fail(MainMsg::sStoreBadKeyDate);
        expectLineEnd(MainMsg::sStoreBadKeyDate);
        key.setModified(time);
    }

    // At most maxDigits hex digits; how many there were in *digits.
    quint32 readHexNumber(int maxDigits, int* digits)
    {
        quint32 number = 0;
        *digits = 0;
        for (int value; *digits < maxDigits && m_pos < m_end && (value = hexValue(*m_pos)) >= 0; ++*digits, ++m_pos)
            number = number * 16 + quint32(value);
        return number;
    }

    // A type number in hex followed by ')'.
    quint32 readTypeNumber()
    {
        int digits = 0;
        const quint32 type = readHexNumber(8, &digits);
        if (digits == 0 || !skipPrefix(")"))
            fail(MainMsg::sStoreBadValueType);
        return type;
    }

    void readValueLine(RegistryKey& key)
    {
        RegistryValue value;
        if (*m_pos++ == '"') {
            QByteArrayView plain;
            value.name = readPlainString('"', &plain)
                             ? QString::fromLatin1(plain)
                             : QString(reinterpret_cast<const QChar*>(m_text.data()), qsizetype(m_text.size()));
        }
        skipBlanks();
        if (!skipPrefix("="))
            fail(MainMsg::sRegMissingEquals);
        skipBlanks();

        if (skipPrefix("\"") || skipPrefix("str:\"")) {
            value.type = RegType::Sz;
            value.data = readStringData();
        } else if (skipPrefix("str(")) {
            value.type = readTypeNumber();
            if (!skipPrefix(":\""))
                fail(MainMsg::sStoreBadValueType);
            value.data = readStringData();
        } else if (skipPrefix("dword:")) {
            value.type = RegType::Dword;
            int digits = 0;
            const quint32 number = readHexNumber(8, &digits);
            if (digits == 0)
                fail(MainMsg::sStoreBadDword);
            expectLineEnd(MainMsg::sStoreBadDword);
            value.data.resize(4);
            qToLittleEndian(number, value.data.data());
        } else if (skipPrefix("hex:")) {
            value.type = RegType::Binary;
            value.data = readHexData();
        } else if (skipPrefix("hex(")) {
            value.type = readTypeNumber();
            if (!skipPrefix(":"))
                fail(MainMsg::sStoreBadValueType);
            value.data = readHexData();
        } else {
            fail(MainMsg::sStoreUnknownValueType);
        }
        key.setValue(std::move(value));
    }

    // The string as UTF-16LE with its NUL, as values keep it.
    QByteArray readStringData()
    {
        QByteArrayView plain;
        const bool isPlain = readPlainString('"', &plain);
        expectLineEnd(MainMsg::sStoreTextAfterString);
        const qsizetype units = isPlain ? plain.size() : qsizetype(m_text.size());
        QByteArray data(2 * (units + 1), Qt::Uninitialized);
        char* out = data.data();
        if (isPlain) {
            for (const char c : plain) {
                *out++ = c;
                *out++ = 0;
            }
        } else {
            qToLittleEndian<quint16>(m_text.data(), units, out);
            out += 2 * units;
        }
        out[0] = 0;
        out[1] = 0;
        return data;
    }

    // Bytes as hex numbers of one or two digits separated by commas; a backslash at the end of a line goes on
    // with the next (the empty piece after the file's last line break is no line to go on with).
    QByteArray readHexData()
    {
        m_data.clear();
        bool afterComma = false;
        bool afterByte = false;
        for (;;) {
            skipBlanks();
            if (atEnd()) {
                if (afterComma)
                    fail(MainMsg::sStoreIncompleteHex);
                return QByteArray(m_data.data(), qsizetype(m_data.size()));
            }
            const char c = *m_pos;
            if (c == '\\') {
                ++m_pos;
                skipBlanks();
                if (!atEnd())
                    fail(MainMsg::sRegBadHex);
                if (m_nextLine >= m_bytes.size())
                    fail(MainMsg::sRegContinuationAtEnd);
                ++m_index;
                loadLine(m_nextLine);
                continue;
            }
            if (c == ',' && afterByte) {
                ++m_pos;
                afterComma = true;
                afterByte = false;
                continue;
            }
            int byte = hexValue(c);
            if (afterByte || byte < 0)
                fail(MainMsg::sRegBadHex);
            ++m_pos;
            if (m_pos < m_end && hexValue(*m_pos) >= 0)
                byte = byte * 16 + hexValue(*m_pos++);
            if (m_pos < m_end && hexValue(*m_pos) >= 0)
                fail(MainMsg::sRegBadHex);
            m_data.push_back(char(byte));
            afterByte = true;
            afterComma = false;
        }
    }

    // The names of the last key line and the keys they lead to. Wine writes a hive parents first and in
    // order, so a key line mostly shares its first names with the one before: those keys are not looked up
    // again.
    struct KeyPath
    {
        RegistryKey* root = nullptr;
        std::u16string text; // the last path, names separated by backslashes
        struct Level
        {
            size_t start;
            size_t size;
            RegistryKey* key;
        };
        std::vector<Level> levels;

        template <typename Fail> RegistryKey* find(const std::u16string& path, quint64 time, Fail fail)
        {
            if (path.empty())
                return root;
            const qsizetype names = std::count(path.begin(), path.end(), u'\\') + 1;
            if (names > RegistryRoots::kMaxKeyDepth)
                fail(MainMsg::Format(MainMsg::sStoreKeyTooDeepReason, {RegistryRoots::kMaxKeyDepth}));
            RegistryKey* key = root;
            size_t kept = 0;
            size_t start = 0;
            for (qsizetype i = 0; i < names; ++i) {
                size_t end = path.find(u'\\', start);
                if (end == std::u16string::npos)
                    end = path.size();
                const size_t size = end - start;
                if (size == 0)
                    fail(MainMsg::sStoreEmptyKeyName);
                if (kept == size_t(i) && kept < levels.size() && levels[kept].size == size &&
                    text.compare(levels[kept].start, size, path, start, size) == 0) {
                    key = levels[kept].key;
                    levels[kept].start = start;
                    ++kept;
                } else {
                    key = &key->ensureSubKey(
                        QString(reinterpret_cast<const QChar*>(path.data() + start), qsizetype(size)), time);
                    if (size_t(i) < levels.size())
                        levels[size_t(i)] = {start, size, key};
                    else
                        levels.push_back({start, size, key});
                }
                start = end + 1;
            }
            levels.resize(size_t(names));
            text = path;
            return key;
        }
    };

    const QByteArray& m_bytes;
    const QString& m_fileName;
    qsizetype m_index = 0;    // of the current line, from 0
    qsizetype m_nextLine = 0; // where the line after it starts
    const char* m_pos = nullptr;
    const char* m_end = nullptr;
    QByteArray m_converted;   // the current line, when it had to be decoded
    std::u16string m_text;    // the last string read
    std::vector<char> m_data; // the last hex data read
    KeyPath m_path;
    RegistryKey* m_blockKey = nullptr; // the key whose lines are being read, when they may be kept
    qsizetype m_blockStart = 0;        // where its key line starts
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

// A UTF-16 unit lower-cased on its own, as Wine compares key names.
char16_t lowerUnit(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    const char32_t lower = QChar::toLower(char32_t(c));
    return lower > 0xFFFF ? c : char16_t(lower);
}

// Wine's order of sibling keys, in which it writes them: names compared unit by unit lower-cased, the shorter
// first when one begins the other.
bool inWineOrder(const RegistryKey* a, const RegistryKey* b)
{
    const QString& x = a->name();
    const QString& y = b->name();
    const qsizetype common = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t cx = lowerUnit(x[i].unicode());
        const char16_t cy = lowerUnit(y[i].unicode());
        if (cx != cy)
            return cx < cy;
    }
    return x.size() < y.size();
}

// Where the first key line of a hive text starts: the lines before it are the file's header.
qsizetype headerSize(const QByteArray& text)
{
    for (qsizetype line = 0; line < text.size();) {
        qsizetype i = line;
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i < text.size() && text[i] == '[')
            return line;
        const qsizetype newline = text.indexOf('\n', i);
        line = newline < 0 ? text.size() : newline + 1;
    }
    return text.size();
}

// Writes a hive's text: the lines of keys that did not change as they were read, the others as Wine writes
// them, one blank line before each of those.
class HiveWriter
{
public:
    HiveWriter(const RegistryKey& root, QByteArrayView relativeTo)
        : m_source(root.sourceText())
    {
        if (m_source.isEmpty()) {
            m_out =
                "WINE REGISTRY Version 2\n;; All keys relative to " + relativeTo.toByteArray() + "\n\n#arch=win64\n";
        } else {
            // The header says where the hive lies in Wine's tree and for which architecture: never ours to change.
            m_copiedTo = headerSize(m_source);
            m_out = m_source.left(m_copiedTo);
        }
        m_out.reserve(std::max(m_source.size() + m_source.size() / 8, qsizetype(4096)));
        appendTree(root);
        // Copied lines that stood before others may end in a blank line; the file does not.
        if (m_copiedTo != m_source.size()) {
            while (m_out.endsWith("\n\n"))
                m_out.chop(1);
        }
    }

    QByteArray text() const { return m_out; }

private:
    // Lines that do not follow what they followed in the source are set off by a blank line.
    void separate()
    {
        if (m_out.endsWith("\n\n"))
            return;
        m_out += m_out.endsWith('\n') ? "\n" : "\n\n";
    }

    void appendKeyLines(const RegistryKey& key, const QByteArray& path)
    {
        if (key.hasTextBlock() && !m_source.isEmpty()) {
            if (key.textBlockStart() != m_copiedTo)
                separate();
            m_out += QByteArrayView(m_source).sliced(key.textBlockStart(), key.textBlockSize());
            m_copiedTo = key.textBlockStart() + key.textBlockSize();
            return;
        }
        // A key with sub-keys and nothing else of its own is written through its sub-keys alone, as Wine does.
        const std::optional<QString> className = key.className();
        if (!key.hasValues() && key.hasSubKeys() && !className && !key.isLink())
            return;
        separate();
        m_copiedTo = -1;
        m_out += '[' + path + "] " + QByteArray::number(WineHiveFormat::unixFromFileTime(key.modified())) + '\n';
        m_out += "#time=" + QByteArray::number(quint32(key.modified() >> 32), 16) +
                 QByteArray::number(quint32(key.modified()), 16).rightJustified(8, '0') + '\n';
        if (className) {
            m_out += "#class=\"";
            appendEscaped(m_out, *className, '"', '"');
            m_out += "\"\n";
        }
        if (key.isLink())
            m_out += "#link\n";
        for (const RegistryValue& value : key.values())
            appendValue(m_out, value);
    }

    // The key and every key under it, parents first and sub-keys in Wine's order; a stack of its own rather
    // than recursion, so that no tree can exhaust the program's.
    void appendTree(const RegistryKey& top)
    {
        std::vector<std::pair<const RegistryKey*, QByteArray>> pending{{&top, QByteArray()}};
        std::vector<const RegistryKey*> subs;
        while (!pending.empty()) {
            const auto [key, path] = std::move(pending.back());
            pending.pop_back();
            appendKeyLines(*key, path);
            subs = key->subKeys();
            std::stable_sort(subs.begin(), subs.end(), inWineOrder);
            for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
                QByteArray subPath = path;
                if (!subPath.isEmpty())
                    subPath += "\\\\";
                appendEscaped(subPath, (*it)->name(), '[', ']');
                pending.emplace_back(*it, std::move(subPath));
            }
        }
    }

    QByteArray m_source;
    QByteArray m_out;
    qsizetype m_copiedTo = -1; // where the lines last copied from the source end; -1 after written ones
};

} // namespace

std::unique_ptr<RegistryKey> WineHiveFormat::parse(const QByteArray& bytes, const QString& fileName)
{
    return HiveReader(bytes, fileName).read();
}

QByteArray WineHiveFormat::serialize(const RegistryKey& root, QByteArrayView relativeTo)
{
    return HiveWriter(root, relativeTo).text();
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
