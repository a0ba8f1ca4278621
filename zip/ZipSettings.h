#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What an add or an extract works with, as the component's owner set it.
struct ZipSettings
{
    int level = 9;             // 0 stores everything, 1..9 as Info-ZIP's levels
    QString comment;           // the archive comment, written as UTF-8
    QStringList storeSuffixes; // files ending in "." + one of these are stored
    QString zipFileName;
    QString rootDir;
    QString extrBaseDir;
    bool overwrite = false;
    qint64 memoryBudget = 96 * 1024 * 1024; // file data in flight between the workers and the archive
    int workerCount = 0;                    // 0: one per processor
};
