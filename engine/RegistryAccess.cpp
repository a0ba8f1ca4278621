/*
 * Reaches the registry for the engine: it maps a root's full name to its key, tests whether a key
 * can be read and says why not, and keeps asking while a Wine server works on the registry. It
 * also switches the backup privilege and runs the registry tool. The tool gets its export, delete
 * or import arguments as text, with each path quoted, and an environment that names the registry
 * folder this program uses. The tool's exit code is passed back, and for export and import its
 * error text can become a reason.
 */
#include "RegistryAccess.h"

#include "FileOps.h"
#include "Reporting.h"
#include "platform/BackupPrivilege.h"
#include "platform/RegistryLocation.h"
#include "util/CommandLine.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"
#include "util/Utils.h"

namespace MainFunctions {

using Platform::RootKey;

namespace {

// Pairs a root's full name with its key for the exact comparison in SplitRootKey.
struct RootName
{
    QStringView name;
    RootKey root;
};

constexpr RootName kRootNames[] = {
    {u"HKEY_CLASSES_ROOT", RootKey::ClassesRoot},
    {u"HKEY_CURRENT_USER", RootKey::CurrentUser},
    {u"HKEY_LOCAL_MACHINE", RootKey::LocalMachine},
    {u"HKEY_USERS", RootKey::Users},
    {u"HKEY_PERFORMANCE_DATA", RootKey::PerformanceData},
    {u"HKEY_CURRENT_CONFIG", RootKey::CurrentConfig},
    {u"HKEY_DYN_DATA", RootKey::DynData},
};

} // namespace

RootKey SplitRootKey(QString& path)
{
    // "HKEY_CURRENT_USER\Software\X" leaves path "Software\X" and gives CurrentUser. Text without
    // a backslash leaves path empty and gives RootKey::None, even when it is a root name alone.
    const qsizetype slash = path.indexOf(u'\\');
    const QString rootName = slash < 0 ? QString() : path.left(slash);
    path = slash < 0 ? QString() : path.mid(slash + 1);
    for (const RootName& entry : kRootNames) {
        if (rootName == entry.name)
            return entry.root;
    }
    return RootKey::None;
}

bool RegKeyExists(const QString& path, bool ShowError)
{
    if (path.isEmpty())
        return false;
    QString subPath = path;
    const RootKey root = SplitRootKey(subPath);
    // The store is asked only for a recognised root.
    const bool exists = root != RootKey::None && Platform::registryStore().canOpenForRead(root, subPath);
    if (!exists && ShowError)
        Utils::ShowErrorBox(MainMsg::sRegKeyNotExists.toString());
    return exists;
}

QString RegKeyMissingReason(const QString& path)
{
    QString subPath = path;
    const RootKey root = SplitRootKey(subPath);
    // An unrecognised root, or a hive with no read failure, falls back to the plain "key missing"
    // text.
    const QString failure = root == RootKey::None ? QString() : Platform::registryStore().readFailure(root, subPath);
    return failure.isEmpty() ? MainMsg::sKeyMissing.toString() : failure;
}

Utils::MsgButton AskWhileWineRuns(const QString& registry, const QString& question, unsigned buttons,
                                  Utils::MsgButton defaultButton)
{
    using Utils::MsgButton;
    MsgButton answer = MsgButton::None;
    // The server is checked again after each Retry. When no server runs at the start, no question
    // is shown and None is returned.
    while (Platform::wineServerRunning(registry)) {
        answer = Utils::prompter().show(
            {MainMsg::sCaptionWarning.toString(), question, Utils::MsgIcon::Warning, buttons, defaultButton});
        if (CancelRequested())
            answer = (buttons & static_cast<unsigned>(MsgButton::Abort)) ? MsgButton::Abort : MsgButton::Cancel;
        // Any answer that is not Retry, Ignore or Abort is logged with the cancel text.
        const QStringView name = answer == MsgButton::Retry    ? MainMsg::sAnswerRetry
                                 : answer == MsgButton::Ignore ? MainMsg::sAnswerIgnore
                                 : answer == MsgButton::Abort  ? MainMsg::sAnswerAbort
                                                               : MainMsg::sAnswerCancel;
        AddLog(MainMsg::Format(MainMsg::sWineServerAnswer, {question, name.toString()}));
        if (answer != MsgButton::Retry)
            break;
    }
    return answer;
}

bool SetBackupPrivilege(bool Enable)
{
    const Platform::PrivilegeOutcome outcome = Platform::setBackupPrivilege(Enable);
    switch (outcome.result) {
    case Platform::PrivilegeResult::Done:
        return true;
    case Platform::PrivilegeResult::NotPermitted:
        // A user's own run cannot hold the privilege; that is no error worth a box on every save.
        return false;
    case Platform::PrivilegeResult::NoToken:
        Utils::ShowErrorBox(MainMsg::sPrivOpenToken.toString());
        return false;
    case Platform::PrivilegeResult::UnknownName:
        Utils::ShowErrorBox(MainMsg::sPrivLookup.toString());
        return false;
    case Platform::PrivilegeResult::AdjustFailed:
        Utils::ShowErrorBox(MainMsg::Format(MainMsg::sPrivAdjust, {QString::number(outcome.errorCode)}));
        return false;
    case Platform::PrivilegeResult::NotAssigned:
        Utils::ShowErrorBox(MainMsg::sPrivNotAssigned.toString());
        return false;
    }
    // Reached only for a result value outside the listed cases.
    return false;
}

QString RegistryToolPath()
{
    return Utils::GetSystemDir() + QStringLiteral("kalpenor-reg");
}

QString ExportKeyArguments(const QString& KeyPath, const QString& FilePath)
{
    return QStringLiteral("EXPORT ") + CommandLine::quote(KeyPath) + u' ' + CommandLine::quote(FilePath);
}

QString DeleteKeyArguments(const QString& KeyPath)
{
    return QStringLiteral("delete ") + CommandLine::quote(KeyPath) + QStringLiteral(" /f");
}

QString ImportKeyArguments(const QString& FileStem)
{
    // The stem gets ".reg" appended before it is quoted.
    return QStringLiteral("IMPORT ") + CommandLine::quote(FileStem + QStringLiteral(".reg"));
}

namespace {

// The registry tool works on the registry this program works on.
QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tool reads the registry folder from KALPENOR_REGISTRY, so an export or import works on
    // the same store, own or Wine prefix, that the engine uses.
    environment.insert(QStringLiteral("KALPENOR_REGISTRY"), Platform::registryFolder());
    return environment;
}

int runTool(const QString& arguments, QString* reason)
{
    QString errorOutput;
    const QProcessEnvironment environment = toolEnvironment();
    // The tool's error output is collected only when the caller wants a reason.
    const int exitCode =
        Utils::ExecAndWait(RegistryToolPath(), arguments, true, 0, reason ? &errorOutput : nullptr, &environment);
    if (reason)
        *reason = exitCode == 0 ? QString() : toolReason(errorOutput);
    return exitCode;
}

} // namespace

int ExportKey(const QString& KeyPath, const QString& FilePath, QString* reason)
{
    return runTool(ExportKeyArguments(KeyPath, FilePath), reason);
}

int DeleteKey(const QString& KeyPath)
{
    // Runs without runTool, so no error text is collected and only the exit code comes back.
    const QProcessEnvironment environment = toolEnvironment();
    return Utils::ExecAndWait(RegistryToolPath(), DeleteKeyArguments(KeyPath), true, 0, nullptr, &environment);
}

int ImportKey(const QString& FileStem, QString* reason)
{
    return runTool(ImportKeyArguments(FileStem), reason);
}

} // namespace MainFunctions
