#pragma once

#include "RegistryValue.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Platform {

// One key of a hive in memory: its name as spelt when created, the time of its last change, its values in
// the order they were added, its sub-keys, and what Wine keeps beside them (a class, the link mark). Names of
// keys and values are compared without regard to case. A key read from a hive file remembers where its own
// lines stand in that file until one of them changes, so that the file is written back as it was read.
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
    void setModified(quint64 fileTime)
    {
        m_modified = fileTime;
        dropTextBlock();
    }

    // Wine's class of the key (its "#class" line), when it has one.
    std::optional<QString> className() const;
    // Sets the class, or takes it away.
    void setClassName(const std::optional<QString>& className);
    // True for a registry link (Wine's "#link"): Wine opens the key its SymbolicLinkValue names instead.
    bool isLink() const { return m_link; }
    // Makes the key a link, or a plain key.
    void setLink(bool link);

    // The hive file this tree was read from, kept by its root for what is written back unchanged; empty
    // otherwise.
    QByteArray sourceText() const;
    // Keeps the text of the hive file the tree was read from (on the root).
    void setSourceText(const QByteArray& text);
    // True while the key's own lines (its key line up to the next key line of the source text) are unchanged.
    bool hasTextBlock() const { return m_blockStart >= 0; }
    // Where those lines start in the source text, and how many bytes they take.
    qsizetype textBlockStart() const { return m_blockStart; }
    qsizetype textBlockSize() const { return qsizetype(m_blockSize); }
    // For the reader of a hive file: true when the key already had a key line in the text.
    bool hadKeyLine() const { return m_blockStart != kNoBlock; }
    // For the reader: the key's lines are those bytes of the source text.
    void setTextBlock(qsizetype start, qsizetype size);
    // For the reader: the key has key lines in several places of the text, so none of them is all of it.
    void refuseTextBlock() { m_blockStart = kRefusedBlock; }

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
    static constexpr qint64 kNoBlock = -1;      // no key line read, or one of its lines changed since
    static constexpr qint64 kRefusedBlock = -2; // key lines in several places of the text

    // What a change to the key's own lines does: they are written anew. A refused block stays refused.
    void dropTextBlock()
    {
        if (m_blockStart >= 0)
            m_blockStart = kNoBlock;
    }
    qsizetype valueIndex(QStringView name) const;
    bool isHole(qsizetype i) const { return m_holes > 0 && m_removed[size_t(i)]; }
    void closeHoles() const;

    QString m_name;
    quint64 m_modified = 0;
    qint64 m_blockStart = kNoBlock;
    quint32 m_blockSize = 0;
    bool m_link = false;
    // What few keys have (a class; the source text, on a root), apart so that the many others pay one pointer.
    struct Rare
    {
        std::optional<QString> className;
        QByteArray sourceText;
    };
    std::unique_ptr<Rare> m_rare;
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
