#include "RegFileReader.h"

#include "HexByteList.h"
#include "RegistryError.h"
#include "RegistryRoots.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/RegularFile.h"

#include <QStringDecoder>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr QStringView kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr QStringView kHeader4 = u"REGEDIT4";
// The header line with room for blanks around it, in UTF-16: a longer first line is no header, and a file
// of zeros or of random bytes is refused after its first bytes.
constexpr qsizetype kMaxHeaderBytes = 1024;
constexpr qsizetype kChunkBytes = 1 << 16;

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

// The bytes of a file or of memory, piece by piece.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Up to size bytes into buffer; 0 at the end. Throws RegFileUnreadable.
    virtual qsizetype read(char* buffer, qsizetype size) = 0;
    // Back to the first byte.
    virtual void rewind() = 0;
};

class MemorySource : public ByteSource
{
public:
    explicit MemorySource(QByteArrayView bytes)
        : m_bytes(bytes)
    {}
    qsizetype read(char* buffer, qsizetype size) override
    {
        const qsizetype n = qMin(size, m_bytes.size() - m_pos);
        std::memcpy(buffer, m_bytes.data() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    void rewind() override { m_pos = 0; }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

class FileSource : public ByteSource
{
public:
    explicit FileSource(int fd)
        : m_fd(fd)
    {}
    qsizetype read(char* buffer, qsizetype size) override
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, size_t(size));
            if (n >= 0)
                return qsizetype(n);
            if (errno != EINTR)
                throw RegFileUnreadable{Utils::ErrorReason(errno)};
        }
    }
    void rewind() override
    {
        if (::lseek(m_fd, 0, SEEK_SET) != 0)
            throw RegFileUnreadable{Utils::ErrorReason(errno)};
    }

private:
    int m_fd;
};

// Thrown by LineReader for a line longer than its limit.
struct LineTooLong
{};

// The raw lines of a source, as splitting its text at each line feed gives them: the bytes before each
// feed, then what follows the last one (perhaps nothing). unit is 2 for UTF-16LE, whose feed is "\n\0".
class LineReader
{
public:
    LineReader(ByteSource& source, int unit, qsizetype skip)
        : m_source(source)
        , m_unit(unit)
        , m_skip(skip)
    {}

    void setLimit(qsizetype limit) { m_limit = limit; }

    // The next line into line, *last telling whether it is the final one; false once the final one was given.
    bool next(QByteArray& line, bool* last)
    {
        if (m_done)
            return false;
        for (;;) {
            const qsizetype feed = findFeed();
            if (feed >= 0) {
                line = m_buffer.mid(m_pos, feed - m_pos);
                m_pos = feed + m_unit;
                m_scan = m_pos;
                *last = false;
                return true;
            }
            if (m_ended) {
                line = m_buffer.mid(m_pos);
                m_pos = m_buffer.size();
                m_done = true;
                *last = true;
                return true;
            }
            if (m_buffer.size() - m_pos > m_limit)
                throw LineTooLong{};
            fill();
        }
    }

private:
    qsizetype findFeed()
    {
        for (;;) {
            const qsizetype at = m_buffer.indexOf('\n', m_scan);
            if (at < 0 || m_unit == 1)
                return at;
            if ((at - m_pos) % 2 == 0 && at + 1 < m_buffer.size() && m_buffer[at + 1] == '\0')
                return at;
            if ((at - m_pos) % 2 == 0 && at + 1 >= m_buffer.size()) {
                m_scan = at; // its second byte is still to come
                return -1;
            }
            m_scan = at + 1;
        }
    }

    void fill()
    {
        // What was given is dropped, so that the buffer holds one line and one piece at most.
        if (m_pos > 0) {
            m_buffer.remove(0, m_pos);
            m_scan -= m_pos;
            m_pos = 0;
        }
        const qsizetype had = m_buffer.size();
        m_buffer.resize(had + kChunkBytes);
        const qsizetype n = m_source.read(m_buffer.data() + had, kChunkBytes);
        m_buffer.resize(had + n);
        if (n == 0)
            m_ended = true;
        // The byte-order mark is no part of the first line.
        const qsizetype skipped = qMin(m_skip, m_buffer.size());
        m_buffer.remove(0, skipped);
        m_skip -= skipped;
    }

    ByteSource& m_source;
    int m_unit;
    qsizetype m_skip;
    qsizetype m_limit = kMaxHeaderBytes;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_scan = 0;
    bool m_ended = false;
    bool m_done = false;
};

enum class Encoding
{
    Utf16,
    Utf8Declared, // with a byte-order mark: a line that is not UTF-8 is a fault
    Utf8,
    Latin1,
};

class RegFileParser
{
public:
    RegFileParser(ByteSource& source, const QString& fileName, const std::function<void(const RegFileChange&)>& found,
                  bool keepData)
        : m_source(source)
        , m_fileName(fileName)
        , m_found(found)
        , m_keepData(keepData)
    {}

    void parse()
    {
        readHeader();
        while (!m_last) {
            advance();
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
    }

private:
    [[noreturn]] void failAt(qsizetype index, QStringView reason, const QString& argument = {}) const
    {
        throw RegistryError(
            RegistryErrorKind::BadFile,
            MainMsg::Format(MainMsg::sStoreBadRegFile, {m_fileName, index + 1, MainMsg::Format(reason, {argument})}));
    }

    [[noreturn]] void fail(QStringView reason, const QString& argument = {}) const
    {
        failAt(m_index, reason, argument);
    }

    // The first line, read on no more than its first bytes; then how the rest is written.
    void readHeader()
    {
        char bom[3] = {};
        qsizetype got = 0;
        while (got < 3) {
            const qsizetype n = m_source.read(bom + got, 3 - got);
            if (n == 0)
                break;
            got += n;
        }
        const QByteArrayView start(bom, got);
        qsizetype skip = 0;
        if (start.startsWith("\xFF\xFE")) {
            m_encoding = Encoding::Utf16;
            skip = 2;
        } else if (start.startsWith("\xEF\xBB\xBF")) {
            m_encoding = Encoding::Utf8Declared;
            skip = 3;
        }
        m_source.rewind();
        m_reader.emplace(m_source, m_encoding == Encoding::Utf16 ? 2 : 1, skip);

        QByteArray header;
        m_index = 0;
        try {
            m_reader->next(header, &m_last);
        } catch (const LineTooLong&) {
            fail(MainMsg::sRegBadHeader);
        }
        m_reader->setLimit(RegFileReader::kMaxLineBytes);
        // Refused before anything else is read: the header reads the same in either 8-bit encoding.
        if (m_encoding == Encoding::Latin1 && !isHeader(QString::fromLatin1(header)) &&
            !isHeader(strictUtf8(header).value_or(QString())))
            fail(MainMsg::sRegBadHeader);

        // Without a byte-order mark, the whole file says whether it is UTF-8: a first pass checks every line.
        if (m_encoding == Encoding::Latin1) {
            bool utf8 = strictUtf8(header).has_value();
            QByteArray line;
            bool last = m_last;
            qsizetype index = 0;
            while (utf8 && !last) {
                ++index;
                try {
                    m_reader->next(line, &last);
                } catch (const LineTooLong&) {
                    failAt(index, MainMsg::sRegLineTooLong);
                }
                utf8 = strictUtf8(line).has_value();
            }
            m_encoding = utf8 ? Encoding::Utf8 : Encoding::Latin1;
            m_source.rewind();
            m_reader.emplace(m_source, 1, 0);
            m_reader->setLimit(RegFileReader::kMaxLineBytes);
            m_reader->next(header, &m_last);
        }

        const QString text = decode(header, 0, m_last).trimmed();
        if (!isHeader(text))
            fail(MainMsg::sRegBadHeader);
        if (text == kHeader5)
            m_eightBit = false;
        else if (text == kHeader4)
            m_eightBit = true;
        else
            fail(MainMsg::sRegBadHeader);
    }

    static bool isHeader(const QString& line)
    {
        const QString text = line.trimmed();
        return text == kHeader5 || text == kHeader4;
    }

    QString decode(const QByteArray& bytes, qsizetype index, bool last) const
    {
        QString text;
        switch (m_encoding) {
        case Encoding::Utf16:
            // Cut in the middle of a character: only the file's last line can be.
            if (last && bytes.size() % 2 != 0)
                failAt(index, MainMsg::sRegBadText);
            text = utf16Text(bytes);
            break;
        case Encoding::Utf8Declared:
        case Encoding::Utf8:
            if (std::optional<QString> utf8 = strictUtf8(bytes))
                text = *utf8;
            else
                failAt(index, MainMsg::sRegBadText);
            break;
        case Encoding::Latin1:
            text = QString::fromLatin1(bytes);
            break;
        }
        if (text.endsWith(u'\r'))
            text.chop(1);
        return text;
    }

    struct Line
    {
        QString text;
        bool last = false;
    };

    // The line after the current one, read once (the current one is not the last).
    const Line& peek()
    {
        if (!m_ahead) {
            QByteArray bytes;
            Line line;
            try {
                m_reader->next(bytes, &line.last);
            } catch (const LineTooLong&) {
                failAt(m_index + 1, MainMsg::sRegLineTooLong);
            }
            line.text = decode(bytes, m_index + 1, line.last);
            m_ahead = std::move(line);
        }
        return *m_ahead;
    }

    // Moves to the next line.
    void advance()
    {
        peek();
        m_text = std::move(m_ahead->text);
        m_last = m_ahead->last;
        m_ahead.reset();
        ++m_index;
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
        m_found(change);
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
        m_found(change);
    }

    // Two-digit hex bytes separated by commas; a backslash at a line's end goes on with the next line.
    QByteArray readHex()
    {
        static constexpr HexByteListSyntax kSyntax{u" \t", false, true};
        QByteArray data;
        HexByteListLines lines{m_text, m_pos, m_index, 0, false, {}};
        // Only the next line is known: whether there is one, and whether it is the file's blank last line.
        const auto shape = [this](HexByteListLines& at) {
            if (m_last) {
                at.count = m_index + 1;
                at.lastLineBlank = false;
                return;
            }
            const Line& next = peek();
            at.count = next.last ? m_index + 2 : m_index + 3;
            at.lastLineBlank = next.last && next.text.trimmed().isEmpty();
        };
        shape(lines);
        lines.nextLine = [this, &lines, &shape, &data] {
            // Data no one keeps would grow with the value, not with the line.
            if (!m_keepData)
                data.clear();
            advance();
            shape(lines);
            return m_text;
        };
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

    ByteSource& m_source;
    const QString& m_fileName;
    const std::function<void(const RegFileChange&)>& m_found;
    bool m_keepData;
    Encoding m_encoding = Encoding::Latin1;
    std::optional<LineReader> m_reader;
    std::optional<Line> m_ahead;
    qsizetype m_index = 0;
    bool m_last = true;
    QString m_text;
    qsizetype m_pos = 0;
    bool m_eightBit = false;
    bool m_hasKey = false;
    RootKey m_root = RootKey::None;
    QString m_path;
};

} // namespace

RegFileReader::RegFileReader(const QString& path, bool followLinks)
    : m_path(path)
{
    // Never waits: a FIFO with no writer or a device would hold the restore, and with it the window, forever.
    // Read as a stream, line by line within kMaxLineBytes, so of any size.
    Utils::RegularFile file(NativeName::toNative(path), Utils::RegularFile::kAnySize, followLinks);
    if (!file.isOpen())
        throw RegFileUnreadable{file.reason()};
    m_fd = file.release();
}

RegFileReader::~RegFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RegFileReader::read(const std::function<void(const RegFileChange&)>& found, bool keepData)
{
    FileSource source(m_fd);
    source.rewind();
    RegFileParser(source, m_path, found, keepData).parse();
}

QList<RegFileChange> RegFileReader::parse(const QByteArray& bytes, const QString& fileName)
{
    QList<RegFileChange> changes;
    MemorySource source(bytes);
    RegFileParser(
        source, fileName, [&changes](const RegFileChange& change) { changes << change; }, true)
        .parse();
    return changes;
}

} // namespace Platform
