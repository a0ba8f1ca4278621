#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A tmpfs of a few hundred kilobytes on a temporary folder, for runs on a full disk. Mounting needs root
// (CI runs as root); elsewhere mounted() is false and the test skips itself.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (::geteuid() != 0 || !m_dir.isValid())
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Fills what is left with one file, so that the next write fails with ENOSPC.
    void fill() const
    {
        QFile filler(m_dir.filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // The last partial block: byte by byte until nothing more fits.
        filler.close();
        int fd = ::open(QFile::encodeName(filler.fileName()).constData(), O_WRONLY | O_APPEND);
        while (fd >= 0 && ::write(fd, "x", 1) == 1) {
        }
        if (fd >= 0)
            ::close(fd);
    }
    // Gives back pages of 4 KiB of what fill() took, so that exactly that much is free.
    void leave(int pages) const
    {
        const QString filler = m_dir.filePath(QStringLiteral(".filler"));
        const qint64 used = (QFileInfo(filler).size() + 4095) / 4096;
        ::truncate(QFile::encodeName(filler).constData(), used > pages ? (used - pages) * 4096 : 0);
    }
    // Frees the space fill() took.
    void free() const { QFile::remove(m_dir.filePath(QStringLiteral(".filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// Skips the test when no small disk could be made.
#define REQUIRE_SMALL_DISK(disk)                                                                                       \
    if (!(disk).mounted())                                                                                             \
    GTEST_SKIP() << "a tmpfs can be mounted only as root"
