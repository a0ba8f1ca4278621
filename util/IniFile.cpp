/*
 * Reads, edits and writes INI files held as a list of sections, each a list of name and value
 * pairs. load opens the file by its native name and hands the bytes to parse, which decodes them
 * according to their byte-order mark and fills the sections. The read and write methods then
 * search by case-insensitive name, and sectionFor creates missing sections at the end. toBytes
 * turns the list back into UTF-8 text with a mark, and save writes it through AtomicFile.
 */
#include "IniFile.h"

#include "AtomicFile.h"
#include "CodePage.h"
#include "NativeName.h"

#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString decode(const QByteArray& bytes)
{
    // Our own files: UTF-8, but a path in them keeps the bytes of a name that is not.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return NativeName::fromNative(QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder(bytes.mid(2));
    }
    // A file written by the Windows program is in its code page, which is never valid UTF-8 once it
    // holds an accent.
    return CodePage::fromUtf8OrWindows1252(bytes);
}

} // namespace

IniFile::IniFile(const QString& fileName)
    : m_fileName(fileName)
{}

bool IniFile::load()
{
    m_sections.clear();
    QFile file;
    // The file is opened by its native bytes, so a name that is not UTF-8 still reaches the right
    // file; on failure the sections are already cleared.
    const int fd = ::open(NativeName::toNative(m_fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // With AutoCloseHandle the QFile owns fd once open succeeds; before that, fd has to be closed
    // by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    parse(file.readAll());
    return true;
}

void IniFile::parse(const QByteArray& bytes)
{
    m_sections.clear();
    const QString text = decode(bytes);
    Section* current = nullptr;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            // A repeated header, in any case, returns to the first section of that name, so the
            // entries of both headers merge.
            current = &sectionFor(trimmed.mid(1, trimmed.size() - 2).trimmed().toString());
            continue;
        }
        if (!current)
            continue; // entries before any section belong to none
        // The name is trimmed, but the value is kept as written after the first =, so "a = b"
        // stores the value " b".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        // A repeated name is appended again; reads and writes then find only the first.
        current->entries.append({line.left(eq).trimmed().toString(), line.mid(eq + 1).toString()});
    }
}

const IniFile::Section* IniFile::findSection(const QString& section) const
{
    for (const Section& s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

IniFile::Section& IniFile::sectionFor(const QString& section)
{
    for (Section& s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return s;
    }
    m_sections.append({section, {}});
    return m_sections.last();
}

QString IniFile::readString(const QString& section, const QString& name, const QString& defaultValue) const
{
    if (const Section* s = findSection(section)) {
        for (const Entry& e : s->entries) {
            if (e.first.compare(name, Qt::CaseInsensitive) == 0)
                return e.second;
        }
    }
    return defaultValue;
}

int IniFile::readInteger(const QString& section, const QString& name, int defaultValue) const
{
    bool ok = false;
    const QString text = readString(section, name).trimmed();
    // Accepts decimal, or hexadecimal after a 0x prefix in either case: "0x1F" gives 31, and an
    // empty, missing or unparsable value gives defaultValue.
    const int value =
        text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& name, bool defaultValue) const
{
    // Any nonzero integer is true, so "2" reads as true; a value that is not an integer falls back
    // to defaultValue.
    return readInteger(section, name, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& name, const QString& value)
{
    // Writing to a missing section creates it at the end; an existing name keeps its place and
    // only its value changes.
    Section& s = sectionFor(section);
    for (Entry& e : s.entries) {
        if (e.first.compare(name, Qt::CaseInsensitive) == 0) {
            e.second = value;
            return;
        }
    }
    s.entries.append({name, value});
}

void IniFile::writeInteger(const QString& section, const QString& name, int value)
{
    writeString(section, name, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& name, bool value)
{
    writeString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString& section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QString& section, const QString& name) const
{
    if (const Section* s = findSection(section)) {
        for (const Entry& e : s->entries) {
            if (e.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section& s : m_sections)
        names << s.name;
    return names;
}

QList<IniFile::Entry> IniFile::sectionValues(const QString& section) const
{
    const Section* s = findSection(section);
    return s ? s->entries : QList<Entry>();
}

void IniFile::eraseSection(const QString& section)
{
    // Removes every section whose name matches, not only the first.
    m_sections.removeIf([&](const Section& s) { return s.name.compare(section, Qt::CaseInsensitive) == 0; });
}

void IniFile::deleteKey(const QString& section, const QString& name)
{
    // Every matching entry in every matching section is removed.
    for (Section& s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            s.entries.removeIf([&](const Entry& e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
    }
}

QByteArray IniFile::toBytes() const
{
    QString text;
    for (const Section& s : m_sections) {
        text += u'[' + s.name + QLatin1String("]\r\n");
        for (const Entry& e : s.entries)
            text += e.first + u'=' + e.second + QLatin1String("\r\n");
        text += QLatin1String("\r\n");
    }
    // The mark is always written, so reading the file back goes through the UTF-8 branch of decode
    // and keeps escaped names.
    return QByteArray("\xEF\xBB\xBF") + NativeName::toNative(text);
}

bool IniFile::save(QString* error) const
{
    return AtomicFile::write(m_fileName, toBytes(), error);
}
