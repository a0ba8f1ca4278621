#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>

// What an add or an extract works with, as the component's owner set it.
struct ZipSettings
{
    int level = 9;             // 0 stores everything, 1..9 as Info-ZIP's levels
    QString comment;           // the archive comment, written as UTF-8
    QStringList storeSuffixes; // files ending in "." + one of these are stored
    QString zipFileName;
    QString rootDir;
    QString excludedFolder; // left out of the archive with all it holds; empty: none
    QString reuseArchive;   // an earlier archive of the same folder whose unchanged files are copied; empty: none
    QByteArray reuseKey;    // the owner's secret that seals proofs; empty: none recorded, none trusted
    QString extrBaseDir;
    bool overwrite = false;
    // The entries extract() writes, by raw name; empty: all of them.
    std::function<bool(std::string_view name)> extrFilter;
    qint64 memoryBudget = 96 * 1024 * 1024; // file data in flight between the workers and the archive
    int workerCount = 0;                    // 0: one per processor
    quint64 sliceSize = 1 << 20;            // large files are deflated by the workers in slices of this size
    // A file's times prove its content to a later archive only when it was last changed this long before
    // it was read (FileIdentity::settledBefore): enough for file systems that keep times in seconds.
    qint64 proofMarginMs = 3000;
    // Archives that may reach this size are written by libzip alone, which takes ZIP64 in its stride; smaller
    // ones that copy files from an earlier archive are assembled around what libzip writes.
    quint64 spliceLimit = 0xF0000000;

    // The budget for an archive of this many entries. libzip keeps about 1 KiB per entry for the whole
    // run, so many files leave less room for data: entries and data together stay within 112 MiB, and
    // the data gets at least 16 MiB (or the budget set, when smaller).
    qint64 budgetFor(std::size_t entries) const
    {
        const qint64 room = (qint64(112) << 20) - qint64(entries) * 1024;
        return std::min(memoryBudget, std::max(room, qint64(16) << 20));
    }
};
