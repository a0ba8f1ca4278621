#include "RegistryKey.h"

namespace Platform {

RegistryKey::RegistryKey(QString name, quint64 modified)
    : m_name(std::move(name))
    , m_modified(modified)
{}

QString RegistryKey::foldCase(QStringView name)
{
    // One code point at a time, never the one-to-many casings that change a text's length (ß stays ß), so two
    // names are the same key exactly when Windows would say so.
    QString folded;
    folded.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, name[i + 1]));
            folded += QChar(QChar::highSurrogate(upper));
            folded += QChar(QChar::lowSurrogate(upper));
            ++i;
        } else if (c.isSurrogate()) {
            folded += c;
        } else {
            const char32_t upper = QChar::toUpper(char32_t(c.unicode()));
            folded += upper > 0xFFFF ? c : QChar(static_cast<char16_t>(upper));
        }
    }
    return folded;
}

RegistryKey* RegistryKey::subKey(QStringView name)
{
    const auto it = m_subKeys.find(foldCase(name));
    return it == m_subKeys.end() ? nullptr : it->second.get();
}

const RegistryKey* RegistryKey::subKey(QStringView name) const
{
    return const_cast<RegistryKey*>(this)->subKey(name);
}

RegistryKey& RegistryKey::ensureSubKey(const QString& name, quint64 modified, bool* created)
{
    auto [it, inserted] = m_subKeys.try_emplace(foldCase(name));
    if (inserted)
        it->second = std::make_unique<RegistryKey>(name, modified);
    if (created)
        *created = inserted;
    return *it->second;
}

bool RegistryKey::removeSubKey(QStringView name)
{
    return m_subKeys.erase(foldCase(name)) > 0;
}

std::vector<const RegistryKey*> RegistryKey::subKeys() const
{
    std::vector<const RegistryKey*> keys;
    keys.reserve(m_subKeys.size());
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
    const QString folded = foldCase(name);
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        if (m_values[i].name.size() == name.size() && foldCase(m_values[i].name) == folded)
            return i;
    }
    return -1;
}

const RegistryValue* RegistryKey::value(QStringView name) const
{
    const qsizetype i = valueIndex(name);
    return i < 0 ? nullptr : &m_values[i];
}

void RegistryKey::setValue(const RegistryValue& value)
{
    const qsizetype i = valueIndex(value.name);
    if (i < 0) {
        m_values.append(value);
        return;
    }
    m_values[i].type = value.type;
    m_values[i].data = value.data;
}

bool RegistryKey::removeValue(QStringView name)
{
    const qsizetype i = valueIndex(name);
    if (i < 0)
        return false;
    m_values.removeAt(i);
    return true;
}

} // namespace Platform
