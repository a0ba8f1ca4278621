#include "RegFileReader.h"

#include "HexByteList.h"
#include "RegistryError.h"
#include "RegistryRoots.h"
#include "util/MainMsg.h"

#include <QStringDecoder>
#include <QtEndian>

namespace Platform {

namespace {

constexpr QStringView kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr QStringView kHeader4 = u"REGEDIT4";

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

class RegFileParser
{
public:
    RegFileParser(const QByteArray& bytes, const QString& fileName)
        : m_fileName(fileName)
    {
        decode(bytes);
    }

    QList<RegFileChange> parse()
    {
        m_index = 0;
        const QString header = m_lines.value(0).trimmed();
        if (header == kHeader5)
            m_eightBit = false;
        else if (header == kHeader4)
            m_eightBit = true;
        else
            fail(MainMsg::sRegBadHeader);

        for (m_index = 1; m_index < m_lines.size(); ++m_index) {
            m_text = m_lines[m_index];
            m_pos = 0;
            skipBlanks();
            if (atEnd() || m_text[m_pos] == u';')
                continue;
            if (m_text[m_pos] == u'[')
                readKeyLine();
            else if (m_text[m_pos] == u'@' || m_text[m_pos] == u'"')
                readValueLine();
            else
                fail(MainMsg::sRegUnknownLine);
        }
        return m_changes;
    }

private:
    [[noreturn]] void fail(QStringView reason, const QString& argument = {}) const
    {
        throw RegistryError(
            RegistryErrorKind::BadFile,
            MainMsg::Format(MainMsg::sStoreBadRegFile, {m_fileName, m_index + 1, MainMsg::Format(reason, {argument})}));
    }

    void decode(const QByteArray& bytes)
    {
        QString text;
        if (bytes.startsWith("\xFF\xFE")) {
            if (bytes.size() % 2 != 0) {
                // Cut in the middle of a character: the fault is on the file's last line.
                m_lines = utf16Text(bytes.mid(2)).split(u'\n');
                m_index = m_lines.size() - 1;
                fail(MainMsg::sRegBadText);
            }
            text = utf16Text(bytes.mid(2));
        } else {
            const bool bom = bytes.startsWith("\xEF\xBB\xBF");
            const QByteArrayView body = QByteArrayView(bytes).sliced(bom ? 3 : 0);
            if (std::optional<QString> utf8 = strictUtf8(body)) {
                text = *utf8;
            } else if (!bom) {
                text = QString::fromLatin1(body);
            } else {
                // Said to be UTF-8 and is not: a line break never falls inside a character, so find the line.
                qsizetype start = 0;
                for (m_index = 0;; ++m_index) {
                    const qsizetype end = body.indexOf('\n', start);
                    if (end < 0 || !strictUtf8(body.sliced(start, end - start)))
                        fail(MainMsg::sRegBadText);
                    start = end + 1;
                }
            }
        }
        m_lines = text.split(u'\n');
        for (QString& line : m_lines) {
            if (line.endsWith(u'\r'))
                line.chop(1);
        }
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

    void skipBlanks()
    {
        while (!atEnd() && isBlank(m_text[m_pos]))
            ++m_pos;
    }

    bool skipPrefix(QStringView prefix)
    {
        if (!QStringView(m_text).mid(m_pos).startsWith(prefix, Qt::CaseInsensitive))
            return false;
        m_pos += prefix.size();
        return true;
    }

    // Only blanks and a comment may follow the data.
    void expectDataEnd(QStringView reason)
    {
        skipBlanks();
        if (!atEnd() && m_text[m_pos] != u';')
            fail(reason);
    }

    // A quoted string from the opening quote, with the escapes \\ \" and, as written for names, \r \n \0.
    QString readQuoted()
    {
        QString out;
        ++m_pos;
        for (;;) {
            if (atEnd())
                fail(MainMsg::sRegUnterminatedString);
            const QChar c = m_text[m_pos++];
            if (c == u'"')
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (atEnd())
                fail(MainMsg::sRegUnterminatedString);
            const QChar escaped = m_text[m_pos++];
            if (escaped == u'\\' || escaped == u'"') {
                out += escaped;
            } else if (escaped == u'r') {
                out += u'\r';
            } else if (escaped == u'n') {
                out += u'\n';
            } else if (escaped == u'0') {
                out += QChar(0);
            } else {
                out += u'\\';
                out += escaped;
            }
        }
    }

    void readKeyLine()
    {
        const qsizetype close = m_text.lastIndexOf(u']');
        if (close < m_pos || !QStringView(m_text).mid(close + 1).trimmed().isEmpty())
            fail(MainMsg::sRegBadKeyLine);
        QString name = m_text.mid(m_pos + 1, close - m_pos - 1);
        const bool remove = name.startsWith(u'-');
        if (remove)
            name.remove(0, 1);

        QString path;
        const RootKey root = RegistryRoots::splitKeyPath(name, &path, true);
        if (root == RootKey::None)
            fail(MainMsg::sRegUnknownRoot, name.section(u'\\', 0, 0));
        if (root == RootKey::PerformanceData || root == RootKey::DynData)
            fail(MainMsg::sRegReadOnlyRoot, RegistryRoots::fullName(root));
        const std::optional<QStringList> names = RegistryRoots::splitSubPath(path);
        if (!names)
            fail(MainMsg::sRegBadKeyLine);
        if (RegistryRoots::hiveDepth(root, names->size()) > RegistryRoots::kMaxKeyDepth)
            fail(MainMsg::Format(MainMsg::sStoreKeyTooDeepReason, {RegistryRoots::kMaxKeyDepth}));

        RegFileChange change;
        change.kind = remove ? RegFileChange::Kind::DeleteKey : RegFileChange::Kind::CreateKey;
        change.root = root;
        change.path = path;
        m_changes << change;
        m_hasKey = !remove; // values after [-key] have no key to go to
        m_root = root;
        m_path = path;
    }

    void readValueLine()
    {
        if (!m_hasKey)
            fail(MainMsg::sRegValueOutsideKey);
        RegFileChange change;
        change.root = m_root;
        change.path = m_path;
        change.kind = RegFileChange::Kind::SetValue;
        if (m_text[m_pos] == u'@')
            ++m_pos;
        else
            change.value.name = readQuoted();
        skipBlanks();
        if (!skipPrefix(u"="))
            fail(MainMsg::sRegMissingEquals);
        skipBlanks();

        RegistryValue& value = change.value;
        if (skipPrefix(u"-")) {
            expectDataEnd(MainMsg::sRegBadData);
            change.kind = RegFileChange::Kind::DeleteValue;
        } else if (!atEnd() && m_text[m_pos] == u'"') {
            value.type = RegType::Sz;
            value.data = utf16Data(readQuoted(), true);
            expectDataEnd(MainMsg::sRegBadData);
        } else if (skipPrefix(u"dword:")) {
            value.type = RegType::Dword;
            quint32 number = 0;
            int digits = 0;
            for (; !atEnd() && hexDigitValue(m_text[m_pos]) >= 0; ++digits)
                number = number * 16 + quint32(hexDigitValue(m_text[m_pos++]));
            if (digits == 0 || digits > 8)
                fail(MainMsg::sRegBadData);
            expectDataEnd(MainMsg::sRegBadData);
            value.data.resize(4);
            qToLittleEndian(number, value.data.data());
        } else if (skipPrefix(u"hex:")) {
            value.type = RegType::Binary;
            value.data = readHex();
        } else if (skipPrefix(u"hex(")) {
            quint64 type = 0;
            int digits = 0;
            for (; !atEnd() && hexDigitValue(m_text[m_pos]) >= 0; ++digits)
                type = type * 16 + quint64(hexDigitValue(m_text[m_pos++]));
            if (digits == 0 || digits > 8 || !skipPrefix(u"):"))
                fail(MainMsg::sRegBadData);
            value.type = quint32(type);
            value.data = readHex();
            // REGEDIT4 wrote the strings inside hex data in 8-bit characters.
            if (m_eightBit &&
                (value.type == RegType::Sz || value.type == RegType::ExpandSz || value.type == RegType::MultiSz))
                value.data = utf16Data(strictUtf8(value.data).value_or(QString::fromLatin1(value.data)), false);
        } else {
            fail(MainMsg::sRegBadData);
        }
        m_changes << change;
    }

    // Two-digit hex bytes separated by commas; a backslash at a line's end goes on with the next line.
    QByteArray readHex()
    {
        static constexpr HexByteListSyntax kSyntax{u" \t", false, true};
        QByteArray data;
        HexByteListLines lines{m_text,
                               m_pos,
                               m_index,
                               m_lines.size(),
                               m_lines.last().trimmed().isEmpty(),
                               [this] { return m_lines[++m_index]; }};
        switch (readHexByteList(kSyntax, lines, data)) {
        case HexByteListFault::None:
            break;
        case HexByteListFault::BadData:
        case HexByteListFault::EndsAfterComma:
            fail(MainMsg::sRegBadHex);
        case HexByteListFault::ContinuationAtEnd:
            fail(MainMsg::sRegContinuationAtEnd);
        }
        return data;
    }

    const QString& m_fileName;
    QStringList m_lines;
    qsizetype m_index = 0;
    QString m_text;
    qsizetype m_pos = 0;
    bool m_eightBit = false;
    bool m_hasKey = false;
    RootKey m_root = RootKey::None;
    QString m_path;
    QList<RegFileChange> m_changes;
};

} // namespace

QList<RegFileChange> RegFileReader::parse(const QByteArray& bytes, const QString& fileName)
{
    return RegFileParser(bytes, fileName).parse();
}

} // namespace Platform
