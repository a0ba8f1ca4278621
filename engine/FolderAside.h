#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace MainFunctions {

// The contents of a folder about to be restored, set aside while its archive is extracted: moved into a
// hidden folder inside it, so they stay on the same file system and the folder itself (a link, a mount
// point, its owner and permissions) stays as it is. Once the archive is in place they go, into the trash or
// for good; when the extraction fails they come back. Nothing below the folder is ever followed as a link.
class FolderAside
{
public:
    FolderAside() = default;
    ~FolderAside();
    FolderAside(const FolderAside&) = delete;
    FolderAside& operator=(const FolderAside&) = delete;

    // Moves every entry of folder aside, but keep (the names of the entries that lead to the save being
    // restored and to the restores' safety copies, when they lie inside) and the folders a killed restore set aside.
    // False, with reason, when an entry could not be moved: the entries moved until then are back in place.
    bool setAside(const QString& folder, const QList<QByteArray>& keep, QString* reason);

    // Removes what was written into the folder since, and puts the old entries back. False, with reason,
    // when some could not come back: they stay in asidePath().
    bool putBack(QString* reason);

    // The old entries go: into the trash, as one folder named after the restored one, or for good. False,
    // with reason, when they could not: they stay in asidePath().
    bool discard(bool toTrash, QString* reason);

    // Where the old entries wait.
    QString asidePath() const;

    // True for the name of a folder that a restore sets aside.
    static bool isAsideName(const QByteArray& name);

private:
    bool moveBack(QString* reason);
    void removeAsideFolders();

    QString m_folder;
    int m_folderFd = -1;
    int m_asideFd = -1;
    int m_innerFd = -1;
    QByteArray m_asideName;
    QByteArray m_innerName;
    QList<QByteArray> m_keep;
    QList<QByteArray> m_moved;
};

// Removes the entry name of the folder dirFd with all it holds, for good; links are removed, never followed,
// and folders without write permission are opened up first. False, with the errno of the first failure.
bool RemoveTreeAt(int dirFd, const QByteArray& name, int* error);

// Clears what restores or undos that were killed left in folder (a native path) and, when deep, below it (links
// never followed, other file systems never entered): the entries they had moved out of the way go back to their
// names where those are free; what cannot, and what an undo had staged, goes to the trash. A log line for each.
void PutBackLeftovers(const QByteArray& folder, bool deep);

} // namespace MainFunctions
