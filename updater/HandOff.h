#pragma once

#include <QString>

#include <array>
#include <optional>

// What the main program hands over to the updater: the hand-off file and the notes file beside the
// updater, named after it, and the download file in the temporary folder.
namespace HandOff {

// The hand-off record, from section Main of the hand-off file.
struct TConf
{
    QString ActualVer; // at most 15 characters
    QString NewVer;    // at most 15 characters
    QString FileToDown = QStringLiteral("nothing");
    int FileSize = 0;
    QString FileSizeStr;                         // FileSize / 1024, truncated, in decimal
    QString FileMD5 = QStringLiteral("XXXXXXX"); // upper-cased
    QString Author;                              // at most 50 characters
    QString Mail;                                // at most 100 characters
    QString WebPage;
    QString OldFilePath = QStringLiteral("nothing");
    QString Language = QStringLiteral("fra"); // at most 3 characters, lower-cased
    QString Skin;
    bool UpdateAtRun = false;
};

// Reads the hand-off file; a missing file, or missing keys, give the defaults above. Something that is not
// a regular file (a pipe, a link) is never read: problem (when given) then says why, in French.
TConf ReadHandOff(const QString& iniPath, QString* problem = nullptr);

// The updater's path with its extension (if any) replaced by newExtension (".ini", ".diz").
QString siblingPath(const QString& updaterPath, const QString& newExtension);
QString handOffPath(const QString& updaterPath);
QString notesPath(const QString& updaterPath);
// tempDir (ending with "/") + the updater's file name with its extension replaced by "_tmp"; an
// updater Kalpenor_updater downloads to Kalpenor_updater_tmp.
QString downloadPath(const QString& updaterPath, const QString& tempDir);

// "1.0.3 Build: 50" for "1.0.3.50".
QString FormatBuild(const QString& version);
// "hh:nn:ss", hours wrapping after 23; negative values count as 0.
QString FormatDuration(qint64 seconds);

// A version a.b.c.d as four numbers from 0 to 32767 (the range the program compares); nothing for any
// other text.
std::optional<std::array<int, 4>> ParseVersion(const QString& version);
// True when both are versions and candidate is later than installed.
bool IsNewerVersion(const QString& candidate, const QString& installed);
// True when both are versions and name the same one ("1.0.3.50" and "1.0.03.50").
bool SameVersion(const QString& a, const QString& b);

} // namespace HandOff
