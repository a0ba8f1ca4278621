#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// An INI file held in memory: sections of name=value entries, in the order they were first written.
// Section and entry names are compared without regard to case; the first "=" of a line ends the
// name; nothing is escaped or quoted. Files are read with or without a byte-order mark (UTF-8 or
// UTF-16; without one, UTF-8 when it is valid UTF-8, else Windows-1252) and written as UTF-8 with a byte-order mark and
// CR LF line ends. Values keep file names that are not UTF-8 (NativeName's escaped bytes): they are written as their
// bytes, and a file with a byte-order mark reads them back as the same text.
class IniFile
{
public:
    using Entry = QPair<QString, QString>;

    IniFile() = default;
    explicit IniFile(const QString& fileName);

    // Reads fileName; a missing or unreadable file leaves the object empty and gives false.
    bool load();
    // Replaces the content with the text of bytes.
    void parse(const QByteArray& bytes);

    const QString& fileName() const { return m_fileName; }

    QString readString(const QString& section, const QString& name, const QString& defaultValue = {}) const;
    int readInteger(const QString& section, const QString& name, int defaultValue) const;
    bool readBool(const QString& section, const QString& name, bool defaultValue) const;
    void writeString(const QString& section, const QString& name, const QString& value);
    void writeInteger(const QString& section, const QString& name, int value);
    void writeBool(const QString& section, const QString& name, bool value);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& name) const;
    QStringList sections() const;
    // The entries of a section, in file order.
    QList<Entry> sectionValues(const QString& section) const;
    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& name);
    void clear() { m_sections.clear(); }

    // The file's bytes: each section as "[name]", its entries, one empty line.
    QByteArray toBytes() const;
    // Writes the file whole or not at all (temporary name, then rename). On failure gives false and,
    // when error is given, the reason.
    bool save(QString* error = nullptr) const;

private:
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };

    const Section* findSection(const QString& section) const;
    Section& sectionFor(const QString& section);

    QString m_fileName;
    QList<Section> m_sections;
};
