#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The program's settings file held in memory: sections of key=value lines in the order they were first
// created, every section and key kept, also those the program does not know. Section and key names match
// without regard to case.
//
// Reading: a byte-order mark chooses UTF-8 or UTF-16; without one the file is UTF-8 when it is valid
// UTF-8, else Windows-1252 (a file copied from Windows). Lines are trimmed; empty lines and lines
// starting with ";" are skipped, lines before the first section ignored; a value line is split at its
// first "=" and both sides trimmed; a line without "=" inside a section is kept as it stands and written
// back. A value between double quotes is read without them: values that start or end with a blank, or are
// themselves between quotes, are written so, and keep their blanks. Writing: UTF-16 with its mark when the file was
// read so, else UTF-8 with a mark; CR LF; an empty line after each section.
class IniStore
{
public:
    enum class Encoding
    {
        Utf8,
        Utf16LE,
        Utf16BE,
    };

    // Replaces the content with the file's; false (and an empty store) when the file cannot be read.
    bool load(const QString& fileName);
    void parse(const QByteArray& bytes);
    void clear();

    // The encoding the file was read in, and will be written in.
    Encoding encoding() const { return m_encoding; }
    // False when the bytes read hold a NUL character, no section, or before the first section a line that is
    // neither blank, a ";" comment nor a value: another kind of file, which writing would destroy. An empty
    // file is a settings file.
    bool readAsSettings() const { return !m_foreign; }

    bool hasSection(const QString& section) const;
    QStringList sections() const;
    // The keys of a section's value lines, in order.
    QStringList keys(const QString& section) const;
    std::optional<QString> value(const QString& section, const QString& key) const;
    // A value holding a line break cannot be stored: read back, it would be cut at the break, and a folder
    // name would name another folder.
    static bool storable(const QString& value);
    // Replaces the value in place, or adds the key at the end of its section (the section at the end of
    // the file). A value that is not storable leaves the key as it was.
    void setValue(const QString& section, const QString& key, const QString& value);
    void removeKey(const QString& section, const QString& key);

    // A text list: a section of its own with Item0, Item1, ... and Count: the items below Count, those that
    // are missing left out. Without a usable Count (missing, unreadable, negative) every item there is, in
    // the order of their numbers; no value when there are none, or no section.
    std::optional<QStringList> readList(const QString& section) const;
    // Writes the items in place, removes item keys beyond the new count, then writes Count. Lines that are
    // not storable are left out.
    void writeList(const QString& section, const QStringList& lines);

    // The value formats: a decimal integer; a Boolean ("TRUE", "YES", "Y", "FALSE", "NO", "N" in any case,
    // else an integer, non-zero being true). No value when the text is neither.
    static std::optional<int> toInteger(const QString& text);
    static std::optional<bool> toBoolean(const QString& text);
    static QString fromBoolean(bool value);

    QByteArray toBytes() const;

private:
    struct Line
    {
        QString key;
        QString value;
        bool raw = false; // a line without "=": kept as it stands, never read
    };
    struct Section
    {
        QString name;
        QList<Line> lines;
        QHash<QString, qsizetype> index; // folded key -> first line with that key
        void reindex();
    };

    const Section* find(const QString& section) const;
    Section& sectionFor(const QString& section);

    QList<Section> m_sections;
    QHash<QString, qsizetype> m_index; // folded section name -> position
    Encoding m_encoding = Encoding::Utf8;
    bool m_foreign = false;
};
