#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

// The suffixes of files already compressed, which are stored as they are: a file whose name ends in
// "." + suffix, compared without regard to case.
class StoreSuffixes
{
public:
    explicit StoreSuffixes(const QStringList& suffixes);

    // True when the file name (raw bytes, last component) ends in one of the suffixes.
    bool matches(std::string_view fileName) const;

    // The suffixes a new component starts with.
    static QStringList defaults();

private:
    QStringList m_endings; // ".gif", ".png"...
};
