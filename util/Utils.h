#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QtGlobal>

#include <optional>

// Small routines shared by the whole program.
namespace Utils {

// A four-part version number: major, minor, release, build.
struct VersionNumber
{
    quint16 major = 0;
    quint16 minor = 0;
    quint16 release = 0;
    quint16 build = 0;
};

// The folder that holds the running program, with a trailing "/".
QString GetProgramDir();

// The folder for temporary files, with a trailing "/": TEMP when it names a folder, the program's folder
// when TEMP names no folder. When TEMP is unset, the user's private folder (PrivateTempDir), or the empty
// text when that folder cannot be used: the reason is then PrivateTempDirProblem().
QString GetTempDir();

// A folder of this user's own under the system's temporary folder, shared by every program of this user
// ("<tmp>/Kalpenor-<uid>", without a trailing "/"): created with mode 0700 when missing, and used only
// when it is a real folder (not a link) of this user that nobody else may enter. Empty when something else
// stands there; problem (when given) then says what, in French.
QString PrivateTempDir(QString* problem = nullptr);
// Why PrivateTempDir() cannot be used; empty when it can.
QString PrivateTempDirProblem();

// Reads the open descriptor fd to its end into bytes (left as it was on failure); 0, or the errno of the
// failed read.
int ReadToEnd(int fd, QByteArray* bytes);
// Reads a small file of the temporary folder whole: never through a link, never waiting for the writer
// of a pipe, and only a regular file. On failure gives false and, when problem is given, the reason in
// French; a missing file gives false with an empty problem.
bool ReadRegularFile(const QString& path, QByteArray* bytes, QString* problem = nullptr);

// Writes the program resource ResName (matched without regard to case) to FileName, replacing the file
// that stands there. Returns false, writing nothing, when that file cannot be removed. Throws
// ResourceNotFoundError for an unknown name and FileCreateError when the file cannot be written.
bool ExtractResourceToFile(const QString& ResName, const QString& FileName);

// The version number compiled into the program.
std::optional<VersionNumber> ProgramVersion();

// "a.b.c.d" for a version; throws VersionInfoError when there is none.
QString VersionText(const std::optional<VersionNumber>& version);

// The program's version as "a.b.c.d"; throws VersionInfoError when the program carries none.
QString GetFileVersionText();

// The version line of the options tab, "Version a.b.c Build : d", for the given version text.
QString VersionLine(const QString& fileVersionText);

// The version line for the program's own version; throws as GetFileVersionText.
QString GetVersionText();

// The folder that holds the registry tool, with a trailing "/".
QString GetSystemDir();

// Overrides GetSystemDir (empty text: back to the program's folder). For tests.
void SetSystemDirOverride(const QString& dir);

// The result of ExecAndWait when the program could not be started or ran out of time.
inline constexpr int ExecFailed = 9999;

// Runs ProgramPath with Arguments (one text, split into arguments by the Windows rules) and waits for
// it, letting pending events be processed every 100 ms. Hide runs it without standard input, output
// and error. TimeoutMs > 0 counts 100 ms polling steps; when they reach it, the program is ended and
// the result is ExecFailed. A program that cannot be started gives the box "Impossible d'executer
// l'application " + ProgramPath and ExecFailed. Otherwise the result is the program's exit code. The
// program ends when the calling process dies. With Hide, ErrorOutput (when given) receives what the program
// wrote on its standard error, never shown, so that a failure can say why. Environment, when given, is
// the program's in place of this process's.
int ExecAndWait(const QString& ProgramPath, const QString& Arguments, bool Hide, int TimeoutMs,
                QString* ErrorOutput = nullptr, const QProcessEnvironment* Environment = nullptr);

} // namespace Utils
