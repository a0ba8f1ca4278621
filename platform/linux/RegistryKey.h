#pragma once

#include "RegistryValue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace Platform {

// One key of a hive in memory: its name as spelt when created, the time of its last change, its values in
// the order they were added and its sub-keys. Names of keys and values are compared without regard to case.
class RegistryKey
{
public:
    explicit RegistryKey(QString name = {}, quint64 modified = 0);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The form under which names are compared: each character upper-cased on its own, as the registry does.
    static QString foldCase(QStringView name);

    // The name as spelt when the key was created; empty for a hive's root.
    const QString& name() const { return m_name; }
    // Time of the last change, in 100 ns units since 1601 (a FILETIME).
    quint64 modified() const { return m_modified; }
    // Sets the time of the last change (a FILETIME).
    void setModified(quint64 fileTime) { m_modified = fileTime; }

    // The direct sub-key of that name, or nullptr.
    RegistryKey* subKey(QStringView name);
    // The direct sub-key of that name, or nullptr, for reading.
    const RegistryKey* subKey(QStringView name) const;
    // The direct sub-key of that name, added with this spelling and time when missing (*created says which).
    RegistryKey& ensureSubKey(const QString& name, quint64 modified, bool* created = nullptr);
    // Removes the sub-key and everything under it; false when there is none of that name.
    bool removeSubKey(QStringView name);
    // True when the key has at least one sub-key.
    bool hasSubKeys() const { return !m_subKeys.empty(); }
    // Direct sub-keys, sorted by their upper-cased names.
    std::vector<const RegistryKey*> subKeys() const;
    // Names of the direct sub-keys, in the same order.
    QStringList subKeyNames() const;

    // The values in the order they were added.
    const QList<RegistryValue>& values() const;
    // True when the key holds at least one value.
    bool hasValues() const { return m_values.size() > m_holes; }
    // The value of that name (empty: the default value), or nullptr.
    const RegistryValue* value(QStringView name) const;
    // Replaces the value of that name in its place, keeping the name's spelling, or adds it at the end.
    void setValue(const RegistryValue& value);
    // Removes the value of that name; false when there is none.
    bool removeValue(QStringView name);
    // Removes every value, keeping the sub-keys.
    void clearValues();

private:
    qsizetype valueIndex(QStringView name) const;
    bool isHole(qsizetype i) const { return m_holes > 0 && m_removed[size_t(i)]; }
    void closeHoles() const;

    QString m_name;
    quint64 m_modified = 0;
    // The values in order. A removed value leaves a hole until the list is next read whole, so that removing
    // many values one by one does not move the others each time.
    mutable QList<RegistryValue> m_values;
    mutable std::vector<bool> m_removed; // which places are holes, while there are any
    mutable qsizetype m_holes = 0;
    // Place of each value by folded name, built once a key holds many values so that finding one stays cheap;
    // empty until then, complete after.
    mutable QHash<QString, qsizetype> m_valueIndex;
    std::map<QString, std::unique_ptr<RegistryKey>> m_subKeys; // by folded name
};

} // namespace Platform
