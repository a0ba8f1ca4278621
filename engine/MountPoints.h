#pragma once

#include <QByteArray>
#include <QList>

namespace MainFunctions {

// The mount points below a folder (native path), as paths that begin with it, highest first: what is mounted
// there is another file system, which no rename reaches and no removal of the folder may empty. The plan, the
// restore and the undo leave each of them, and all it holds, as it is.
QList<QByteArray> MountPointsBelow(const QByteArray& folder);

// The mount point of mounts at or above path (a path below the folder they were found in), or empty.
QByteArray MountPointAbove(const QList<QByteArray>& mounts, const QByteArray& path);

// The first name, below folder, on the way to each mount point: what emptying the folder must leave.
QList<QByteArray> WaysToMountPoints(const QByteArray& folder, const QList<QByteArray>& mounts);

} // namespace MainFunctions
