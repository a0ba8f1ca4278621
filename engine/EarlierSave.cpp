#include "EarlierSave.h"

#include "Retention.h"
#include "SaveLayout.h"
#include "SaveList.h"
#include "util/IniFile.h"
#include "util/NativeName.h"

#include <algorithm>
#include <sys/stat.h>

namespace MainFunctions {

namespace {

struct FolderId
{
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

FolderId folderId(const QString& path)
{
    struct stat st;
    if (::stat(NativeName::toNative(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return {true, st.st_dev, st.st_ino};
}

// Whether a folder recorded in a descriptor is the folder being saved.
class FolderMatch
{
public:
    explicit FolderMatch(const QString& folder)
        : m_text(IncludeTrailingDelimiter(folder))
        , m_id(folderId(m_text))
    {}

    bool operator()(const QString& recorded) const
    {
        // An empty value is an item the save made nothing of, not the root folder.
        if (recorded.isEmpty())
            return false;
        if (IncludeTrailingDelimiter(recorded) == m_text)
            return true;
        if (!m_id.known)
            return false;
        const FolderId other = folderId(recorded);
        return other.known && other.device == m_id.device && other.inode == m_id.inode;
    }

private:
    QString m_text;
    FolderId m_id;
};

// An item of the save whose base name is baseName: the base name and a position.
bool isItemOf(const QString& item, const QString& baseName)
{
    if (baseName.isEmpty() || item.size() <= baseName.size() || !item.startsWith(baseName))
        return false;
    return std::all_of(item.begin() + baseName.size(), item.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A regular file itself: a link is not followed, a pipe would hold the save up.
bool isRegularFile(const QString& path)
{
    struct stat st;
    return ::lstat(NativeName::toNative(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The archive of the folder in the save of row, or empty.
QString archiveIn(const QString& dest, const SaveListRow& row, const FolderMatch& matches,
                  const QString& excludedBaseName)
{
    QByteArray bytes;
    if (!ReadDescriptorBytes(NativeName::toNative(dest) + row.nativeFileName(), &bytes))
        return {};
    IniFile descriptor;
    descriptor.parse(bytes);
    for (const IniFile::Entry& entry : descriptor.sectionValues(kSectionDirs)) {
        if (!IsItemName(entry.first) || isItemOf(entry.first, excludedBaseName) || !matches(entry.second))
            continue;
        const QString archive = dest + entry.first + kArchiveExt;
        if (isRegularFile(archive))
            return archive;
    }
    return {};
}

} // namespace

QString EarlierArchive(const QString& DestFolder, const QString& SaveName, const QString& Folder,
                       const QString& ExcludedBaseName)
{
    const QString dest = IncludeTrailingDelimiter(DestFolder);
    SaveList list;
    LoadSaveList(list, dest, true);
    const QByteArray excluded = NativeName::toNative(ExcludedBaseName + kDescriptorExt);
    QList<const SaveListRow*> saves;
    for (const SaveListRow& row : list.rows()) {
        if (ExcludedBaseName.isEmpty() || row.nativeFileName() != excluded)
            saves << &row;
    }
    std::sort(saves.begin(), saves.end(), [](const SaveListRow* a, const SaveListRow* b) { return MadeAfter(*a, *b); });

    const FolderMatch matches(Folder);
    // The saves of the same name first, then the others.
    for (const bool sameName : {true, false}) {
        for (const SaveListRow* row : saves) {
            if ((row->name == SaveName) != sameName)
                continue;
            const QString archive = archiveIn(dest, *row, matches, ExcludedBaseName);
            if (!archive.isEmpty())
                return archive;
        }
    }
    return {};
}

} // namespace MainFunctions
