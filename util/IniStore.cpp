/*
 * Holds a settings file as a list of sections, each a list of lines with a case-folded index
 * beside it, and turns bytes into that model and back. parse picks the text encoding from the
 * byte-order mark, splits the lines and fills m_sections and m_index, noting in m_foreign whether
 * the bytes look like another kind of file. The readers and writers then go through fold and the
 * two indexes, and toBytes writes the lines in order in the encoding parse recorded. The positions
 * held in the indexes must follow every change to the lists, which is why removals end with
 * Section::reindex.
 */
#include "IniStore.h"

#include "CodePage.h"
#include "NativeName.h"

#include <QFile>
#include <QMap>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Every name stored in m_index or Section::index passes through here, so "Paths" and "PATHS" reach
// the same entry; the spelling kept and written back is the first one seen.
QString fold(const QString& name)
{
    return name.toCaseFolded();
}

const QString kCount = QStringLiteral("Count");
const QString kItem = QStringLiteral("Item");

// Reading trims every line: a value that starts or ends with a blank is written between double quotes, which
// reading takes off again (the INI store's own way of keeping such blanks). A value that is itself between
// quotes is quoted too, so that it keeps them.
QString quoted(const QString& value)
{
    // Example: a value with a leading blank is stored with quotes around it. The value "a", quotes
    // included, is stored as ""a"", and unquoted, taking off one pair, gives "a" back. An empty
    // value or a single quote character is stored as it stands.
    const bool blankAtEnd = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool inQuotes = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
    return blankAtEnd || inQuotes ? u'"' + value + u'"' : value;
}

QString unquoted(const QString& text)
{
    return text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"') ? text.mid(1, text.size() - 2) : text;
}

} // namespace

void IniStore::Section::reindex()
{
    // Positions shift when lines are removed, so the whole index is rebuilt rather than patched;
    // raw lines have no key to find.
    index.clear();
    // From the end, so that the first of two equal keys is the one found.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines[i].raw)
            index.insert(fold(lines[i].key), i);
    }
}

bool IniStore::load(const QString& fileName)
{
    clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    parse(file.readAll());
    return true;
}

void IniStore::clear()
{
    m_sections.clear();
    m_index.clear();
    m_encoding = Encoding::Utf8;
    m_foreign = false;
}

void IniStore::parse(const QByteArray& bytes)
{
    clear();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // Folder names are kept as the file system spells them, bytes that are not UTF-8 included.
        text = NativeName::fromNative(QByteArrayView(bytes).sliced(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        m_encoding = Encoding::Utf16LE;
        text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        m_encoding = Encoding::Utf16BE;
        text = QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    } else {
        // No mark: m_encoding stays Utf8 from clear, so a file read as Windows-1252 is written
        // back as UTF-8 with a mark.
        text = CodePage::fromUtf8OrWindows1252(bytes);
    }

    // Binary bytes, no section at all, or lines before the first that are neither values nor comments: no
    // settings file's.
    m_foreign = text.contains(QChar(0));
    // Comment lines set this too. A file of ";" lines alone has anyLine true and no section, so it
    // counts as foreign; only a file of blank lines, or of none, does not.
    bool anyLine = false;
    Section* current = nullptr;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed(); // also takes the CR of CR LF
        if (line.isEmpty())
            continue;
        anyLine = true;
        if (line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // A repeated header, in any case, returns the section already made. Its lines go on at
            // the end of that section, and the file is written back with one header.
            current = &sectionFor(line.mid(1, line.size() - 2).trimmed().toString());
            continue;
        }
        // Before the first section, a line with "=" is dropped: nothing holds it, so toBytes does
        // not write it. A line without "=" marks the file foreign.
        if (!current) {
            if (!line.contains(u'='))
                m_foreign = true;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            current->lines.append({line.toString(), QString(), true});
            continue;
        }
        const QString key = line.left(eq).trimmed().toString();
        const QString folded = fold(key);
        // Only the first line of a key is indexed, the same rule reindex keeps. Later duplicates
        // stay in lines and are written back, but value and setValue see the first.
        if (!current->index.contains(folded))
            current->index.insert(folded, current->lines.size());
        current->lines.append({key, line.mid(eq + 1).trimmed().toString(), false});
    }
    if (anyLine && m_sections.isEmpty())
        m_foreign = true;
}

const IniStore::Section* IniStore::find(const QString& section) const
{
    const auto it = m_index.constFind(fold(section));
    // The position comes from m_index and stays right because only clear takes sections out, and
    // clear empties m_index too. The pointer is into m_sections, so adding a section may move what
    // it points to.
    return it == m_index.cend() ? nullptr : &m_sections[*it];
}

IniStore::Section& IniStore::sectionFor(const QString& section)
{
    const QString folded = fold(section);
    const auto it = m_index.constFind(folded);
    if (it != m_index.cend())
        return m_sections[*it];
    m_index.insert(folded, m_sections.size());
    m_sections.append({section, {}, {}});
    return m_sections.last();
}

bool IniStore::hasSection(const QString& section) const
{
    return find(section) != nullptr;
}

QStringList IniStore::sections() const
{
    QStringList names;
    for (const Section& s : m_sections)
        names << s.name;
    return names;
}

QStringList IniStore::keys(const QString& section) const
{
    QStringList names;
    if (const Section* s = find(section)) {
        for (const Line& line : s->lines) {
            if (!line.raw)
                names << line.key;
        }
    }
    return names;
}

std::optional<QString> IniStore::value(const QString& section, const QString& key) const
{
    const Section* s = find(section);
    if (!s)
        return std::nullopt;
    const auto it = s->index.constFind(fold(key));
    if (it == s->index.cend())
        return std::nullopt;
    return unquoted(s->lines[*it].value);
}

bool IniStore::storable(const QString& value)
{
    return !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'));
}

void IniStore::setValue(const QString& section, const QString& key, const QString& plainValue)
{
    if (!storable(plainValue))
        return;
    // Quoting comes first, so the stored text is the written form, and value gives plainValue
    // back.
    const QString value = quoted(plainValue);
    Section& s = sectionFor(section);
    const QString folded = fold(key);
    const auto it = s.index.constFind(folded);
    if (it != s.index.cend()) {
        s.lines[*it].value = value;
        return;
    }
    s.index.insert(folded, s.lines.size());
    s.lines.append({key, value, false});
}

void IniStore::removeKey(const QString& section, const QString& key)
{
    const auto it = m_index.constFind(fold(section));
    if (it == m_index.cend())
        return;
    Section& s = m_sections[*it];
    const QString folded = fold(key);
    // Every line of the key goes, duplicates included. The positions after them shift, hence
    // reindex. The section stays, even when it is left empty.
    if (s.lines.removeIf([&](const Line& line) { return !line.raw && fold(line.key) == folded; }) > 0)
        s.reindex();
}

std::optional<QStringList> IniStore::readList(const QString& section) const
{
    const Section* s = find(section);
    if (!s)
        return std::nullopt;
    // A Count that is missing, unreadable or negative says nothing of the items: those there are are read.
    const std::optional<QString> countText = value(section, kCount);
    // value unquotes Count and toInteger trims it, so a Count of 3 written in quotes or with
    // blanks is read as 3.
    std::optional<int> count = countText ? toInteger(*countText) : std::nullopt;
    if (count && *count < 0)
        count.reset();
    // The items are looked for among the section's lines, so that a Count of two billion costs no more
    // than the lines there are.
    QMap<int, QString> items;
    for (const Line& line : s->lines) {
        if (line.raw || !line.key.startsWith(kItem, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const QStringView digits = QStringView(line.key).mid(kItem.size());
        const int n = digits.toInt(&ok, 10);
        // digits == QString::number(n) takes only the plain decimal spelling, so Item01, Item+1
        // and Item 1 are skipped. Example: Count 3 with Item0, Item2 and Item5 gives two entries,
        // Item0's and Item2's; without a Count it gives all three, in number order. A second Item2
        // line loses to the first.
        if (ok && n >= 0 && (!count || n < *count) && digits == QString::number(n) && !items.contains(n))
            items.insert(n, unquoted(line.value));
    }
    if (!count && items.isEmpty())
        return std::nullopt;
    return QStringList(items.cbegin(), items.cend());
}

void IniStore::writeList(const QString& section, const QStringList& allLines)
{
    QStringList lines = allLines;
    // Filtering before numbering closes the gaps: a, a text holding a line break, and d are
    // written as Item0=a and Item1=d, with Count 2.
    lines.removeIf([](const QString& line) { return !storable(line); });
    for (qsizetype i = 0; i < lines.size(); ++i)
        setValue(section, kItem + QString::number(i), lines[i]);
    // Items of a longer list written before go, whatever their order in the file.
    Section& s = sectionFor(section);
    const qsizetype removed = s.lines.removeIf([&](const Line& line) {
        if (line.raw || !line.key.startsWith(kItem, Qt::CaseInsensitive))
            return false;
        bool ok = false;
        const qlonglong n = QStringView(line.key).mid(kItem.size()).toLongLong(&ok);
        // Example: writing 2 items over a list of 4 drops Item2 and Item3 wherever they stand,
        // after Item0 and Item1 have been written in place.
        return ok && n >= lines.size();
    });
    if (removed > 0)
        s.reindex();
    setValue(section, kCount, QString::number(lines.size()));
}

std::optional<int> IniStore::toInteger(const QString& text)
{
    bool ok = false;
    // QString::toInt in base 10 takes a sign but fails on anything outside int, so "2147483648"
    // gives nullopt.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<bool> IniStore::toBoolean(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* yes : {"TRUE", "YES", "Y"}) {
        if (t.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const char* no : {"FALSE", "NO", "N"}) {
        if (t.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
            return false;
    }
    // Example: "2" and "-1" give true, "0" gives false, and "maybe" gives nullopt.
    if (const std::optional<int> n = toInteger(t))
        return *n != 0;
    return std::nullopt;
}

QString IniStore::fromBoolean(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

QByteArray IniStore::toBytes() const
{
    QString text;
    for (const Section& s : m_sections) {
        text += u'[' + s.name + QLatin1String("]\r\n");
        for (const Line& line : s.lines) {
            if (line.raw)
                text += line.key + QLatin1String("\r\n");
            else
                text += line.key + u'=' + line.value + QLatin1String("\r\n");
        }
        text += QLatin1String("\r\n");
    }
    switch (m_encoding) {
    case Encoding::Utf16LE:
        // The encoders are made without QStringEncoder::Flag::WriteBom, so the mark that parse
        // looks for is added here by hand.
        return QByteArray("\xFF\xFE", 2) + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text));
    case Encoding::Utf16BE:
        return QByteArray("\xFE\xFF", 2) + QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(text));
    case Encoding::Utf8:
        break;
    }
    return QByteArray("\xEF\xBB\xBF") + NativeName::toNative(text);
}
