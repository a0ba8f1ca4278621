/*
 * Keeps a key's sub-keys in a map ordered by folded name and its values in an insertion-ordered
 * list, comparing every name through foldedAt, which foldCase uses to build folded strings and
 * sameFoldedName uses to compare without building them. A removed value becomes a hole marked in
 * m_removed; values() compacts the list and renumbers the index before handing it out. The hash
 * index of values is built on demand once a key holds kIndexedFrom values and is then kept in step
 * by setValue and removeValue. Any change to the key's own lines calls dropTextBlock.
 */
#include "RegistryKey.h"

#include <limits>

namespace Platform {

namespace {

// From this many values on, a key finds them through an index rather than by looking at each.
constexpr qsizetype kIndexedFrom = 16;

// The upper case of the code point at name[i], one code point at a time, never the one-to-many casings
// that change a text's length (ß stays ß); *units is how many UTF-16 units it takes, 1 or 2.
char32_t foldedAt(QStringView name, qsizetype i, qsizetype* units)
{
    const QChar c = name[i];
    if (c.unicode() < 0x80) {
        // Most names are ASCII, where only a to z change.
        *units = 1;
        // For example 'q' (0x71) minus 32 gives 'Q' (0x51).
        return c.unicode() >= u'a' && c.unicode() <= u'z' ? c.unicode() - 32 : c.unicode();
    }
    if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
        *units = 2;
        const char32_t code = QChar::surrogateToUcs4(c, name[i + 1]);
        const char32_t upper = QChar::toUpper(code);
        // A pair is upper-cased only when the result is still a pair, so the character keeps its
        // two units.
        return upper > 0xFFFF ? upper : code;
    }
    *units = 1;
    // An unpaired surrogate has no case and is kept as it is.
    if (c.isSurrogate())
        return c.unicode();
    const char32_t upper = QChar::toUpper(char32_t(c.unicode()));
    // A BMP character whose upper case lies beyond the BMP is kept, so one unit stays one unit and
    // a folded name always has its input's length.
    return upper > 0xFFFF ? c.unicode() : upper;
}

// foldCase(a) == foldCase(b), without building either.
bool sameFoldedName(QStringView a, QStringView b)
{
    // Since folding never changes a name's length, names of different lengths can never fold
    // equal.
    if (a.size() != b.size())
        return false;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        qsizetype unitsA = 0;
        qsizetype unitsB = 0;
        if (foldedAt(a, i, &unitsA) != foldedAt(b, j, &unitsB))
            return false;
        i += unitsA;
        j += unitsB;
    }
    return i == a.size() && j == b.size();
}

} // namespace

RegistryKey::RegistryKey(QString name, quint64 modified)
    : m_name(std::move(name))
    , m_modified(modified)
{}

RegistryKey::~RegistryKey()
{
    // Taken apart level by level: a deep tree destroyed by recursion would overflow the stack.
    // Each key reaches its own destructor with its sub-keys already taken.
    std::vector<std::unique_ptr<RegistryKey>> pending;
    // Moves the sub-keys out, so a key popped from pending is destroyed with an empty map and
    // recursion never goes below one level.
    const auto takeSubKeys = [&pending](RegistryKey& key) {
        for (auto& [folded, sub] : key.m_subKeys)
            pending.push_back(std::move(sub));
        key.m_subKeys.clear();
    };
    takeSubKeys(*this);
    while (!pending.empty()) {
        std::unique_ptr<RegistryKey> key = std::move(pending.back());
        pending.pop_back();
        takeSubKeys(*key);
    }
}

QString RegistryKey::foldCase(QStringView name)
{
    // Two names are the same key exactly when Windows would say so.
    QString folded;
    // The folded text has exactly as many units as the name.
    folded.reserve(name.size());
    for (qsizetype i = 0; i < name.size();) {
        qsizetype units = 0;
        const char32_t code = foldedAt(name, i, &units);
        if (code > 0xFFFF) {
            folded += QChar(QChar::highSurrogate(code));
            folded += QChar(QChar::lowSurrogate(code));
        } else {
            folded += QChar(static_cast<char16_t>(code));
        }
        i += units;
    }
    return folded;
}

std::optional<QString> RegistryKey::className() const
{
    return m_rare ? m_rare->className : std::nullopt;
}

void RegistryKey::setClassName(const std::optional<QString>& className)
{
    // Rare is made even when the class is being taken away.
    if (!m_rare)
        m_rare = std::make_unique<Rare>();
    m_rare->className = className;
    dropTextBlock();
}

void RegistryKey::setLink(bool link)
{
    m_link = link;
    dropTextBlock();
}

QByteArray RegistryKey::sourceText() const
{
    return m_rare ? m_rare->sourceText : QByteArray();
}

void RegistryKey::setSourceText(const QByteArray& text)
{
    if (!m_rare)
        m_rare = std::make_unique<Rare>();
    // The source text is not one of the key's own lines, so the text block is kept.
    m_rare->sourceText = text;
}

void RegistryKey::setTextBlock(qsizetype start, qsizetype size)
{
    // A block too large to note is written anew rather than cut.
    if (size < 0 || quint64(size) > std::numeric_limits<quint32>::max()) {
        m_blockStart = kRefusedBlock;
        return;
    }
    m_blockStart = start;
    m_blockSize = quint32(size);
}

RegistryKey* RegistryKey::subKey(QStringView name)
{
    const auto it = m_subKeys.find(foldCase(name));
    return it == m_subKeys.end() ? nullptr : it->second.get();
}

const RegistryKey* RegistryKey::subKey(QStringView name) const
{
    // The non-const lookup does not modify the key, so this only shares its code.
    return const_cast<RegistryKey*>(this)->subKey(name);
}

RegistryKey& RegistryKey::ensureSubKey(const QString& name, quint64 modified, bool* created)
{
    // An existing sub-key keeps its first spelling and time; a new entry holds null until it is
    // filled just below.
    auto [it, inserted] = m_subKeys.try_emplace(foldCase(name));
    if (inserted)
        it->second = std::make_unique<RegistryKey>(name, modified);
    if (created)
        *created = inserted;
    return *it->second;
}

bool RegistryKey::removeSubKey(QStringView name)
{
    // The unique_ptr destroys the whole subtree, without recursion thanks to the destructor above.
    return m_subKeys.erase(foldCase(name)) > 0;
}

std::vector<const RegistryKey*> RegistryKey::subKeys() const
{
    std::vector<const RegistryKey*> keys;
    keys.reserve(m_subKeys.size());
    // The map's order is that of folded names, which gives the sorted order subKeys promises.
    for (const auto& [folded, key] : m_subKeys)
        keys.push_back(key.get());
    return keys;
}

QStringList RegistryKey::subKeyNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_subKeys.size()));
    for (const auto& [folded, key] : m_subKeys)
        names << key->name();
    return names;
}

qsizetype RegistryKey::valueIndex(QStringView name) const
{
    // With fewer than 16 values and no index, a linear scan is cheaper than hashing; once built,
    // the index is used even if the key shrinks.
    if (m_valueIndex.isEmpty() && m_values.size() < kIndexedFrom) {
        for (qsizetype i = 0; i < m_values.size(); ++i) {
            if (!isHole(i) && sameFoldedName(m_values[i].name, name))
                return i;
        }
        return -1;
    }
    if (m_valueIndex.isEmpty()) {
        m_valueIndex.reserve(m_values.size());
        for (qsizetype i = 0; i < m_values.size(); ++i) {
            // Holes are left out, so the index only ever points at live values.
            if (!isHole(i))
                m_valueIndex.insert(foldCase(m_values[i].name), i);
        }
    }
    return m_valueIndex.value(foldCase(name), -1);
}

void RegistryKey::closeHoles() const
{
    // Maps each old place to its new one. With A, hole, B: moved is 0, -1, 1, and B moves to place
    // 1.
    std::vector<qsizetype> moved(size_t(m_values.size()), -1);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        if (isHole(i))
            continue;
        moved[size_t(i)] = kept;
        if (kept != i)
            m_values[kept] = std::move(m_values[i]);
        ++kept;
    }
    m_values.resize(kept);
    // No index entry can read -1, since holes are never indexed.
    for (auto it = m_valueIndex.begin(); it != m_valueIndex.end(); ++it)
        it.value() = moved[size_t(it.value())];
    m_removed.clear();
    m_holes = 0;
}

const QList<RegistryValue>& RegistryKey::values() const
{
    if (m_holes > 0)
        closeHoles();
    return m_values;
}

const RegistryValue* RegistryKey::value(QStringView name) const
{
    const qsizetype i = valueIndex(name);
    // The pointer is into m_values and lasts until the key's values next change.
    return i < 0 ? nullptr : &m_values[i];
}

void RegistryKey::setValue(const RegistryValue& value)
{
    dropTextBlock();
    const qsizetype i = valueIndex(value.name);
    if (i < 0) {
        // The new value will sit at the current size, so its place is noted before the append.
        if (!m_valueIndex.isEmpty())
            m_valueIndex.insert(foldCase(value.name), m_values.size());
        m_values.append(value);
        // m_removed must stay as long as m_values while holes exist, or isHole would read past its
        // end.
        if (m_holes > 0)
            m_removed.push_back(false);
        return;
    }
    // The name is left untouched, keeping its first spelling.
    m_values[i].type = value.type;
    m_values[i].data = value.data;
}

bool RegistryKey::removeValue(QStringView name)
{
    const qsizetype i = valueIndex(name);
    if (i < 0)
        return false;
    // A missing name leaves the text block intact.
    dropTextBlock();
    if (m_holes == 0)
        m_removed.assign(size_t(m_values.size()), false);
    m_removed[size_t(i)] = true;
    ++m_holes;
    // Emptying the hole releases its data before compaction.
    m_values[i] = RegistryValue();
    if (!m_valueIndex.isEmpty())
        m_valueIndex.remove(foldCase(name));
    return true;
}

void RegistryKey::clearValues()
{
    dropTextBlock();
    m_values.clear();
    m_removed.clear();
    m_holes = 0;
    m_valueIndex.clear();
}

} // namespace Platform
