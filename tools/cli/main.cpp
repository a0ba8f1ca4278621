// kalpenor-cli: Kalpenor's backup engine from a terminal, for scripts and scheduled jobs.
#include "CliSession.h"
#include "DesktopNotification.h"
#include "engine/CompareSave.h"
#include "engine/DeleteSaves.h"
#include "engine/FolderRestore.h"
#include "engine/MakeSave.h"
#include "engine/Reporting.h"
#include "engine/RestorePlan.h"
#include "engine/RestoreSave.h"
#include "engine/RestoreSelection.h"
#include "engine/Retention.h"
#include "engine/SaveContents.h"
#include "engine/SaveLayout.h"
#include "engine/SaveList.h"
#include "engine/SaveSettings.h"
#include "engine/Schedule.h"
#include "engine/UndoRestore.h"
#include "engine/VerifySave.h"
#include "platform/RegistryLocation.h"
#include "platform/WinePrefixes.h"
#include "platform/linux/RegistryRoots.h"
#include "util/ErrorReason.h"
#include "util/Errors.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Pump.h"
#include "util/SettingsPlace.h"
#include "util/StandardStreams.h"
#include "util/TerminalPrompter.h"
#include "util/Utils.h"
#include "zip/ZipMaster.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exit codes.
constexpr int kExitDone = 0;
constexpr int kExitDoneWithErrors = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNothingDone = 3;
constexpr int kExitOutputFailed = 4;

const char* const kUsage =
    "Utilisation : kalpenor-cli COMMANDE [OPTIONS]\n"
    "\n"
    "Commandes :\n"
    "  save --dest DOSSIER [--name NOM] [--level 0-9] [--dir DOSSIER]... [--key CLEF]...\n"
    "       [--on-limit ask|ignore|abort] [--registry PRÉFIXE] [--keep N] [--no-trash] [--no-reuse]\n"
    "              crée une sauvegarde des dossiers et des clefs dans DOSSIER ; les clefs sont lues dans le\n"
    "              registre de Kalpenor, ou dans celui du préfixe Wine PRÉFIXE ; avec --keep N, une sauvegarde\n"
    "              sans erreur ne laisse que les N dernières de même nom dans DOSSIER (0 : toutes), les autres\n"
    "              vont à la corbeille sauf avec --no-trash ; les fichiers inchangés depuis la sauvegarde\n"
    "              précédente d'un dossier sont repris de son archive, sauf avec --no-reuse qui recompresse tout\n"
    "  save --settings [FICHIER] [OPTIONS DE save]\n"
    "              fait la sauvegarde que ferait la fenêtre avec le fichier de réglages FICHIER (par défaut,\n"
    "              celui de la fenêtre) ; les options données à côté l'emportent ; --dir et --key remplacent\n"
    "              alors la liste du fichier\n"
    "  list DOSSIER\n"
    "              liste les sauvegardes de DOSSIER : nom, date, heure, fichier INI (séparés par des tabulations)\n"
    "  restore DOSSIER FICHIER_INI [--clean-dirs] [--overwrite-files] [--clean-keys] [--overwrite-keys]\n"
    "       [--no-trash] [--registry PRÉFIXE] [--dry-run] [--only CHEMIN]... [--to DOSSIER]\n"
    "              restaure la sauvegarde décrite par FICHIER_INI ; les clefs retournent dans le registre\n"
    "              d'où elles viennent, ou dans celui du préfixe Wine PRÉFIXE ; avec --dry-run, ne change rien\n"
    "              et affiche chaque changement : + créé, ~ remplacé, - supprimé, = gardé tel quel, ! refusé ;\n"
    "              avec --only, seulement CHEMIN : un fichier ou un dossier (son chemin complet), une clef, ou\n"
    "              CLEF\\valeur (CLEF\\@ pour la valeur par défaut), sans rien vider ; ce qui existe est\n"
    "              remplacé avec --overwrite-files ou --overwrite-keys, sinon la question est posée (gardé sans\n"
    "              terminal) ; --to restaure les fichiers et dossiers dans DOSSIER sous leur chemin relatif\n"
    "              au dossier sauvegardé\n"
    "  verify DOSSIER (FICHIER_INI | --all)\n"
    "              vérifie une sauvegarde, ou toutes, sans rien changer : chaque archive est lue en entier et\n"
    "              chaque export de clef analysé ; code 0 intacte, 1 endommagée, 3 introuvable ou vide\n"
    "  ls DOSSIER FICHIER_INI [CHEMIN]\n"
    "              affiche le contenu d'une sauvegarde, sans rien extraire : une ligne par élément, type\n"
    "              (fichier, dossier, lien, clef, ou le type de la valeur), taille, date et chemin (séparés\n"
    "              par des tabulations) ; CHEMIN limite la liste à un dossier, un fichier, une clef ou une\n"
    "              valeur (CLEF\\valeur), écrit comme sur cet ordinateur ; code 2 s'il n'est pas dans la sauvegarde\n"
    "  diff DOSSIER FICHIER_INI [--content]\n"
    "              compare une sauvegarde avec les dossiers et le registre d'aujourd'hui : une ligne par\n"
    "              différence, ~ modifié, - absent aujourd'hui, + nouveau ; un fichier de même taille et de même\n"
    "              date est identique, sauf avec --content qui compare aussi son contenu (CRC-32) ; code 0\n"
    "              aucune différence, 1 des différences, 3 sauvegarde introuvable\n"
    "  undo [--list]\n"
    "              annule la dernière restauration : ses dossiers et ses clefs redeviennent tels qu'ils étaient\n"
    "              avant elle (les trois dernières peuvent l'être) ; --list les affiche : date, nom, fichier INI\n"
    "              (séparés par des tabulations) ; code 0 fait, 1 échec (rien n'a changé), 3 rien à annuler\n"
    "  delete DOSSIER (FICHIER_INI | --all) [--no-trash]\n"
    "              efface une sauvegarde, ou toutes, dans la corbeille sauf avec --no-trash\n"
    "  schedule (daily HH:MM | weekly JOUR HH:MM | off | status) [--settings FICHIER]\n"
    "              sauvegarde automatique (minuteur systemd de l'utilisateur) : chaque jour, ou chaque semaine le\n"
    "              JOUR (lundi..dimanche, ou mon..sun), à HH:MM, depuis le fichier de réglages FICHIER (par défaut\n"
    "              celui de la fenêtre) ; off la supprime ; status affiche le programme, la prochaine sauvegarde\n"
    "              et le résultat de la dernière\n"
    "  prefixes    liste les préfixes Wine trouvés (Wine, Steam, Bottles, Lutris) : nom, dossier (séparés par\n"
    "              une tabulation)\n"
    "  --help      affiche cette aide\n"
    "  --version   affiche la version du programme\n"
    "\n"
    "Codes de sortie : 0 fait, 1 fait avec des erreurs, 2 erreur d'utilisation, 3 rien n'a été fait,\n"
    "4 fait, mais la sortie (standard ou d'erreur) n'a pas pu être écrite.\n";

// Fills list from folder and selects the save whose descriptor is named so (as the folder holds it, the
// name that "list" prints); false when the folder lists no such save.
bool selectListedSave(MainFunctions::SaveList& list, const QString& folder, const QString& descriptor)
{
    if (descriptor.isEmpty())
        return false;
    MainFunctions::LoadSaveList(list, folder, true);
    int found = -1;
    const QByteArray native = NativeName::toNative(descriptor);
    for (int i = 0; i < list.count(); ++i) {
        if (list.rows()[i].nativeFileName() == native) {
            found = i;
            break;
        }
    }
    list.select(found);
    return found >= 0;
}

// The record of the scheduled save running, if one runs: what stops it before it starts goes there too.
struct ScheduledRecorder;
ScheduledRecorder* g_scheduledRecord = nullptr;
void recordRefusal(const QString& message);

int usageError(const QString& message)
{
    recordRefusal(message);
    QTextStream err(stderr);
    err << "kalpenor-cli : " << StandardStreams::forStream(STDERR_FILENO, message) << "\n\n" << kUsage;
    return kExitUsage;
}

void printProblem(const QString& problem)
{
    QTextStream(stderr) << "kalpenor-cli : " << StandardStreams::forStream(STDERR_FILENO, problem) << Qt::endl;
}

// A folder as the engine and a save's descriptor need it: a relative one is taken from the working folder,
// as the shell meant it, so that a restore run from elsewhere finds it. Bytes that are not UTF-8 stay.
QString absoluteFolder(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return path;
    char* const current = ::getcwd(nullptr, 0);
    if (!current)
        return path; // the working folder is gone: the engine says the relative name is not found
    const QString base = NativeName::fromNative(current);
    std::free(current);
    QString rest = path;
    for (;;) {
        if (rest.startsWith(QLatin1String("./")))
            rest.remove(0, 2);
        else if (rest.startsWith(u'/'))
            rest.remove(0, 1);
        else
            break;
    }
    if (rest.isEmpty() || rest == QLatin1String("."))
        return base;
    return base.endsWith(u'/') ? base + rest : base + u'/' + rest;
}

QStringList absoluteFolders(const QStringList& paths)
{
    QStringList absolute;
    for (const QString& path : paths)
        absolute << absoluteFolder(path);
    return absolute;
}

// Keys as kalpenor-reg takes them (HKCU\Software\App too), with the root written in full as the engine and
// the descriptor hold it; a key it refuses goes on as typed, for the engine to say it was not found.
QStringList fullKeyPaths(const QStringList& keys)
{
    QStringList full;
    for (const QString& key : keys)
        full << Platform::RegistryRoots::fullKeyPath(key).value_or(key);
    return full;
}

// The registry --registry names, as an absolute folder; empty when it holds none (Kalpenor's own store counts,
// even before its first key).
QString registryOption(const QString& value)
{
    const QString folder = absoluteFolder(value);
    if (folder.isEmpty())
        return {};
    if (Platform::holdsRegistry(folder) || folder == Platform::ownRegistryFolder())
        return folder;
    return {};
}

QString noRegistryText(const QString& value)
{
    return QStringLiteral("--registry : « ") + value +
           QStringLiteral(" » ne contient pas de registre (system.reg, user.reg et userdef.reg)");
}

// Keeps the log's error lines of a scheduled save, passing every line on to the terminal.
struct ScheduledRecorder : MainFunctions::LogSink
{
    MainFunctions::LogSink* next = nullptr;
    QStringList errors;
    bool failed = false;        // the save could not be written whole
    QStringList missingFolders; // listed folders that did not exist, as shown

    void show() override
    {
        if (next)
            next->show();
    }
    void append(const QString& line) override
    {
        if (line.contains(QLatin1String("ERREUR")))
            errors << line;
        if (next)
            next->append(line);
    }
};

void recordRefusal(const QString& message)
{
    // Nobody reads a timer's terminal: a settings file gone or spoilt must be told in the record.
    if (g_scheduledRecord)
        g_scheduledRecord->errors << Utils::TerminalPrompter::boxLine(QStringLiteral("ERREUR"), message);
}

// A settings file named by its bytes, UTF-8 or not (Qt's file classes would name another file): only a regular
// file, opened without waiting on a pipe. False when it cannot be read or holds no settings.
bool loadSettingsFile(const QString& file, IniStore& ini)
{
    const int fd = ::open(NativeName::toNative(file).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    QFile reader;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !reader.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    ini.clear();
    ini.parse(reader.readAll());
    return reader.error() == QFileDevice::NoError && ini.readAsSettings();
}

// "--settings" takes its file when one follows it (not an option), or as "--settings=FILE"; the file is
// taken out of the arguments, and found says whether the option was there.
QStringList takeSettingsOption(QStringList args, bool* found, QString* file)
{
    *found = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg.startsWith(QLatin1String("--settings="))) {
            *found = true;
            *file = arg.mid(int(qstrlen("--settings=")));
            args.removeAt(i--);
        } else if (arg == QLatin1String("--settings")) {
            *found = true;
            if (i + 1 < args.size() && !args[i + 1].startsWith(u'-')) {
                *file = args[i + 1];
                args.removeAt(i + 1);
            }
            args.removeAt(i--);
        }
    }
    return args;
}

int runSave(const QStringList& givenArgs, ScheduledRecorder* record = nullptr)
{
    bool fromSettings = false;
    QString settingsFile;
    const QStringList args = takeSettingsOption(givenArgs, &fromSettings, &settingsFile);
    QCommandLineParser parser;
    const QCommandLineOption dest(QStringLiteral("dest"), {}, QStringLiteral("dossier"));
    const QCommandLineOption name(QStringLiteral("name"), {}, QStringLiteral("nom"));
    const QCommandLineOption level(QStringLiteral("level"), {}, QStringLiteral("niveau"));
    const QCommandLineOption dir(QStringLiteral("dir"), {}, QStringLiteral("dossier"));
    const QCommandLineOption key(QStringLiteral("key"), {}, QStringLiteral("clef"));
    const QCommandLineOption onLimit(QStringLiteral("on-limit"), {}, QStringLiteral("réponse"), QStringLiteral("ask"));
    const QCommandLineOption registry(QStringLiteral("registry"), {}, QStringLiteral("préfixe"));
    const QCommandLineOption keep(QStringLiteral("keep"), {}, QStringLiteral("nombre"));
    const QCommandLineOption noTrash(QStringLiteral("no-trash"));
    const QCommandLineOption noReuse(QStringLiteral("no-reuse"));
    const QCommandLineOption scheduled(QStringLiteral("scheduled"));
    parser.addOptions({dest, name, level, dir, key, onLimit, registry, keep, noTrash, noReuse, scheduled});
    if (!parser.parse(QStringList{QStringLiteral("kalpenor-cli")} + args))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("argument inattendu : ") + parser.positionalArguments().first());

    // What the window's settings file holds, under what the command line says.
    MainFunctions::SaveSettings stored;
    QString defaultDest;
    if (fromSettings) {
        const SettingsPlace::Place place = SettingsPlace::forWindowProgram();
        if (settingsFile.isEmpty())
            settingsFile = place.settingsFile;
        defaultDest = place.defaultSaveFolder;
        IniStore ini;
        if (!loadSettingsFile(settingsFile, ini))
            return usageError(QStringLiteral("--settings : « ") + NativeName::display(settingsFile) +
                              QStringLiteral(" » n'est pas un fichier de réglages lisible"));
        stored = MainFunctions::ReadSaveSettings(ini);
    }
    const QString destText = parser.isSet(dest) ? parser.value(dest) : stored.destination.value_or(defaultDest);
    if (destText.isEmpty())
        return usageError(QStringLiteral("--dest est obligatoire"));
    int compression = stored.level.value_or(9);
    if (parser.isSet(level)) {
        bool levelOk = false;
        compression = parser.value(level).toInt(&levelOk);
        if (!levelOk || compression < 0 || compression > 9)
            return usageError(QStringLiteral("--level attend un niveau de 0 à 9"));
    }
    int keepCount = stored.keep.value_or(0);
    if (parser.isSet(keep)) {
        bool keepOk = false;
        keepCount = parser.value(keep).toInt(&keepOk);
        if (!keepOk || keepCount < 0)
            return usageError(QStringLiteral("--keep attend un nombre, 0 ou plus"));
    }
    const QString limitAnswer = parser.value(onLimit);
    if (limitAnswer != QLatin1String("ask") && limitAnswer != QLatin1String("ignore") &&
        limitAnswer != QLatin1String("abort"))
        return usageError(QStringLiteral("--on-limit attend ask, ignore ou abort"));
    QStringList folders =
        absoluteFolders(parser.isSet(dir) ? parser.values(dir) : stored.folders.value_or(QStringList()));
    const QStringList keys = fullKeyPaths(parser.isSet(key) ? parser.values(key) : stored.keys.value_or(QStringList()));
    if (folders.isEmpty() && keys.isEmpty())
        return usageError(QStringLiteral("rien à sauvegarder : donnez au moins un --dir ou une --key"));
    const QString saveName =
        parser.isSet(name) ? parser.value(name) : stored.name.value_or(MainMsg::sDefaultSaveName.toString());
    QString nameProblem;
    if (!MainFunctions::CheckSaveName(saveName, &nameProblem))
        return usageError(MainMsg::Format(MainMsg::sBadSaveName, {saveName, nameProblem}));
    const std::optional<QString> registryText =
        parser.isSet(registry) ? std::optional(parser.value(registry)) : stored.registry;
    if (registryText && !registryText->isEmpty()) {
        const QString folder = registryOption(*registryText);
        if (folder.isEmpty())
            return usageError(noRegistryText(*registryText));
        Platform::useRegistry(folder);
    }
    MainFunctions::SetUseRecycleBin(!parser.isSet(noTrash) && stored.useTrash.value_or(true));
    const bool reuse = !parser.isSet(noReuse) && !stored.recompressAll.value_or(false);
    const QString destFolder = absoluteFolder(destText);

    // Asked on a terminal; without one, the limit question is answered Abandonner.
    Utils::TerminalPrompter prompter(Utils::MsgButton::Abort);
    if (limitAnswer == QLatin1String("ignore"))
        prompter.setFixedAnswer(Utils::MsgButton::Ignore);
    else if (limitAnswer == QLatin1String("abort"))
        prompter.setFixedAnswer(Utils::MsgButton::Abort);
    // Ctrl+C while the limit question waits ends the question too.
    prompter.setCancelCheck([] {
        Utils::ProcessMessages();
        return MainFunctions::CancelRequested();
    });
    Utils::setPrompter(&prompter);

    ZipMaster zip;
    zip.onProgress = [](int percent) { MainFunctions::ProgressProc(percent, 100); };
    CliSession session([&zip] { zip.setCancel(true); });
    if (record) {
        record->next = &session;
        MainFunctions::SetLogSink(record);
    }
    MainFunctions::DestinationLock lock(destFolder);
    if (!MainFunctions::LockDestination(lock, destFolder)) {
        session.finish();
        Utils::setPrompter(nullptr);
        if (record)
            record->failed = true;
        return kExitDoneWithErrors;
    }
    QString descriptor;
    try {
        QStringList missing;
        descriptor = MainFunctions::MakeSave(saveName, destFolder, folders, compression, zip, keys, reuse, &missing);
        // Skipped without a word by the save itself: here, where nobody may look at the list, each is said.
        for (const QString& folder : missing) {
            MainFunctions::AddLog(MainMsg::Format(MainMsg::sFolderMissing, {NativeName::display(folder)}));
            if (record)
                record->missingFolders << NativeName::display(folder);
        }
        MainFunctions::PruneAfterSave(lock, destFolder, saveName, keepCount, descriptor, missing);
    } catch (const KalpenorError& e) {
        // The save could not be written whole: it failed, and said why in the log.
        session.finish();
        QTextStream(stderr) << StandardStreams::forStream(
                                   STDERR_FILENO,
                                   Utils::TerminalPrompter::boxLine(MainMsg::sCaptionError.toString(), e.message()))
                            << Qt::endl;
        Utils::setPrompter(nullptr);
        if (record)
            record->failed = true;
        return kExitDoneWithErrors;
    }
    session.finish();
    Utils::setPrompter(nullptr);
    if (descriptor.isEmpty())
        return kExitNothingDone;
    return MainFunctions::WorkFailed() ? kExitDoneWithErrors : kExitDone;
}

// A scheduled save: the save, then the record of how it ended, and a notification when it went wrong.
int runScheduledSave(const QStringList& args)
{
    ScheduledRecorder record;
    g_scheduledRecord = &record;
    const int exitCode = runSave(args, &record);
    g_scheduledRecord = nullptr;
    MainFunctions::ScheduledRun run;
    run.end = MainFunctions::Now();
    run.errors = record.errors;
    run.missingFolders = record.missingFolders;
    if (exitCode == kExitDone)
        run.result = MainFunctions::ScheduledRun::Result::Done;
    else if (exitCode == kExitDoneWithErrors && !record.failed)
        run.result = MainFunctions::ScheduledRun::Result::DoneWithErrors;
    else
        run.result = MainFunctions::ScheduledRun::Result::Failed;
    QString reason;
    if (!MainFunctions::WriteScheduledRun(run, &reason))
        QTextStream(stderr) << "kalpenor-cli : "
                            << StandardStreams::forStream(
                                   STDERR_FILENO, MainMsg::Format(MainMsg::sScheduleCannotWrite,
                                                                  {MainFunctions::ScheduledRunRecordPath(), reason}))
                            << Qt::endl;
    // A save that lacks a folder (a disk unplugged) is told too: it ended well, but without that folder's data.
    if (run.result != MainFunctions::ScheduledRun::Result::Done || !run.missingFolders.isEmpty()) {
        QString body = MainMsg::Format(MainMsg::sScheduleNotifyBody, {MainFunctions::FormatDateTime(run.end),
                                                                      MainFunctions::ScheduledResultText(run.result)});
        for (const QString& folder : run.missingFolders)
            body += u'\n' + MainMsg::Format(MainMsg::sFolderMissing, {folder});
        if (!run.errors.isEmpty())
            body += u'\n' + run.errors.first();
        notifyDesktop(MainMsg::Format(MainMsg::sScheduleNotifyTitle, {MainFunctions::ScheduledResultText(run.result)}),
                      body);
    }
    return exitCode;
}

// Parses a command's options: exactly positionalCount positional arguments. Returns false on a usage error.
bool parseCommand(QCommandLineParser& parser, const QStringList& args, int positionalCount, QString* error)
{
    if (!parser.parse(QStringList{QStringLiteral("kalpenor-cli")} + args)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.positionalArguments().size() != positionalCount) {
        *error = QStringLiteral("nombre d'arguments incorrect");
        return false;
    }
    return true;
}

// One line of a list: its fields, then a file's name as its bytes, or escaped on a terminal. A NUL, which no
// file name holds (an archive's entry may), is escaped everywhere: it would cut the line for most tools. False
// when it could not be written.
bool writeListLine(const QString& fields, const QByteArray& nativeName, bool terminal)
{
    const QByteArray line =
        terminal ? StandardStreams::escapeControls(fields + NativeName::fromNative(nativeName) + u'\n').toUtf8()
                 : fields.toUtf8() + QByteArray(nativeName).replace('\0', "\\x00") + '\n';
    return std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size());
}

int runList(const QStringList& args)
{
    QCommandLineParser parser;
    QString error;
    if (!parseCommand(parser, args, 1, &error))
        return usageError(error);
    const QString folder = absoluteFolder(parser.positionalArguments().at(0));
    if (!NativeName::isDir(folder)) {
        Utils::TerminalPrompter prompter;
        Utils::setPrompter(&prompter);
        MainFunctions::SaveList list;
        MainFunctions::LoadSaveList(list, folder, false); // tells that the folder does not exist
        Utils::setPrompter(nullptr);
        return kExitNothingDone;
    }
    MainFunctions::SaveList list;
    MainFunctions::LoadSaveList(list, folder, true);
    // The file name as the folder holds it, so that it can be given back to restore or delete; on a terminal,
    // names are shown with their control characters escaped.
    const bool terminal = StandardStreams::isTerminal(STDOUT_FILENO);
    for (const MainFunctions::SaveListRow& row : list.rows()) {
        if (!writeListLine(row.name + u'\t' + row.date + u'\t' + row.time + u'\t', row.nativeFileName(), terminal))
            break; // told at the end: the list is not whole
    }
    return kExitDone;
}

// The restore's changes, one line each; what could not be planned goes to the error stream. Ends as the
// restore would: keys with no registry to go to stop it before it starts, what it could not read or would
// refuse makes it end with errors.
int printPlanned(const MainFunctions::RestorePlan& plan, bool planned, bool keys)
{
    QTextStream err(stderr);
    for (const QString& problem : plan.problems)
        err << "kalpenor-cli : " << StandardStreams::forStream(STDERR_FILENO, problem) << "\n";
    err.flush();
    if (!planned)
        return kExitNothingDone;
    bool written = true;
    bool refused = !plan.problems.isEmpty();
    for (const MainFunctions::PlannedChange& change : plan.changes) {
        refused = refused || change.kind == MainFunctions::PlannedChange::Kind::Refused;
        const QByteArray line =
            StandardStreams::forStream(STDOUT_FILENO, MainFunctions::PlannedChangeLine(change) + u'\n').toUtf8();
        written = written && std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size());
    }
    written = written && std::fflush(stdout) == 0;
    if (keys && plan.registry.isEmpty())
        return kExitNothingDone;
    if (refused)
        return kExitDoneWithErrors;
    return written ? kExitDone : kExitOutputFailed;
}

int printPlan(const MainFunctions::SaveList& list, const QString& folder)
{
    MainFunctions::RestorePlan plan;
    const bool planned = MainFunctions::PlanRestore(list, folder, MainFunctions::CurrentRestoreOptions(), &plan);
    const bool keys = std::any_of(plan.changes.begin(), plan.changes.end(), [](const auto& change) {
        return change.target == MainFunctions::PlannedChange::Target::Key ||
               change.target == MainFunctions::PlannedChange::Target::Value;
    });
    return printPlanned(plan, planned, keys);
}

// What a selection restore does with what exists: the option's answer, else the user's on a terminal; without
// one, it is kept, as the full restore keeps it.
MainFunctions::ConflictChoice conflictChoice(bool overwrite)
{
    using MainFunctions::ConflictChoice;
    return overwrite ? ConflictChoice::Overwrite : ::isatty(STDIN_FILENO) ? ConflictChoice::Ask : ConflictChoice::Keep;
}

int selectionExitCode(MainFunctions::SelectionResult result)
{
    switch (result) {
    case MainFunctions::SelectionResult::Done:
        return kExitDone;
    case MainFunctions::SelectionResult::DoneWithErrors:
        return kExitDoneWithErrors;
    case MainFunctions::SelectionResult::NotStarted:
    case MainFunctions::SelectionResult::Cancelled:
        break;
    }
    return kExitNothingDone;
}

int runRestore(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption cleanDirs(QStringLiteral("clean-dirs"));
    const QCommandLineOption overwriteFiles(QStringLiteral("overwrite-files"));
    const QCommandLineOption cleanKeys(QStringLiteral("clean-keys"));
    const QCommandLineOption overwriteKeys(QStringLiteral("overwrite-keys"));
    const QCommandLineOption noTrash(QStringLiteral("no-trash"));
    const QCommandLineOption registry(QStringLiteral("registry"), {}, QStringLiteral("préfixe"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption only(QStringLiteral("only"), {}, QStringLiteral("chemin"));
    const QCommandLineOption to(QStringLiteral("to"), {}, QStringLiteral("dossier"));
    parser.addOptions({cleanDirs, overwriteFiles, cleanKeys, overwriteKeys, noTrash, registry, dryRun, only, to});
    QString error;
    if (!parseCommand(parser, args, 2, &error))
        return usageError(error);
    const QString folder = absoluteFolder(parser.positionalArguments().at(0));
    const QString descriptorArg = parser.positionalArguments().at(1);
    const QString descriptor = descriptorArg.mid(descriptorArg.lastIndexOf(u'/') + 1);
    QString keysTo;
    if (parser.isSet(registry)) {
        keysTo = registryOption(parser.value(registry));
        if (keysTo.isEmpty())
            return usageError(noRegistryText(parser.value(registry)));
    }
    // A selection is found in the save, whole, before anything is asked or changed.
    const bool selected = parser.isSet(only);
    MainFunctions::Selection selection;
    MainFunctions::SelectionOptions selectionOptions;
    if (parser.isSet(to) && (!selected || parser.value(to).isEmpty()))
        return usageError(MainMsg::sCliToWithoutOnly.toString());
    if (selected) {
        // Emptying a folder or a key is no part of bringing back one thing of it.
        if (parser.isSet(cleanDirs) || parser.isSet(cleanKeys))
            return usageError(MainMsg::sSelectionNoClean.toString());
        // Keys begin with their root's name, short (HKCU) or whole, as ls takes them; anything else is a file or
        // folder, relative ones as the shell meant (./HKCU for a file of that name).
        QStringList items;
        for (const QString& item : parser.values(only)) {
            const bool key = Platform::RegistryRoots::splitKeyPath(item, nullptr) != Platform::RootKey::None;
            items << (key ? item : absoluteFolder(item));
        }
        QStringList errors;
        bool unreadable = false;
        if (!MainFunctions::ResolveSelection(folder, descriptor, items, &selection, &errors, &unreadable)) {
            // A path the save does not hold is told in a line, as ls tells it; a save that cannot be read is no
            // fault of the command: said as the work's own failures are.
            for (const QString& error : errors) {
                recordRefusal(error);
                printProblem(error);
            }
            return unreadable ? kExitNothingDone : kExitUsage;
        }
        if (parser.isSet(to))
            selectionOptions.toFolder = absoluteFolder(parser.value(to));
        selectionOptions.files = conflictChoice(parser.isSet(overwriteFiles));
        selectionOptions.keys = conflictChoice(parser.isSet(overwriteKeys));
        const QString refusal = MainFunctions::SelectionRefusal(selection, selectionOptions);
        if (!refusal.isEmpty())
            return usageError(refusal);
    }

    // Without a terminal, Windows programs at work in the registry end the restore before it starts.
    Utils::TerminalPrompter prompter(Utils::MsgButton::Cancel);
    prompter.setCancelCheck([] {
        Utils::ProcessMessages();
        return MainFunctions::CancelRequested();
    });
    Utils::setPrompter(&prompter);
    // A save whose registry is gone is restored only where --registry says.
    MainFunctions::SetRestoreRegistry(keysTo, false);
    MainFunctions::SetUseRecycleBin(!parser.isSet(noTrash));
    MainFunctions::SetRestoreOptions(parser.isSet(cleanDirs), parser.isSet(overwriteFiles), parser.isSet(cleanKeys),
                                     parser.isSet(overwriteKeys));
    MainFunctions::SaveList list;
    if (!selectListedSave(list, folder, descriptor))
        list.fill({{QString(), QString(), QString(), descriptor, {}}});
    if (parser.isSet(dryRun)) {
        Utils::setPrompter(nullptr);
        const bool keys = std::any_of(selection.items.begin(), selection.items.end(), [](const auto& item) {
            return item.kind == MainFunctions::SelectedItem::Kind::Key ||
                   item.kind == MainFunctions::SelectedItem::Kind::Value;
        });
        return selected ? printPlanned(MainFunctions::PlanSelection(selection, selectionOptions), true, keys)
                        : printPlan(list, folder);
    }

    ZipMaster zip;
    zip.onProgress = [](int percent) { MainFunctions::ProgressProc(percent, 100); };
    // As in the window with "overwrite" ticked: a file that could not be overwritten is named in the log.
    if (parser.isSet(overwriteFiles))
        zip.onSkipped = [](const QString& name, SkipReason) { MainFunctions::LogFileNotOverwritten(name); };
    CliSession session([&zip] { zip.setCancel(true); });
    if (selected) {
        const MainFunctions::SelectionResult result = MainFunctions::RestoreSelection(selection, selectionOptions, zip);
        session.finish();
        Utils::setPrompter(nullptr);
        return selectionExitCode(result);
    }
    const bool ran = MainFunctions::RestoreSave(list, folder, zip);
    session.finish();
    Utils::setPrompter(nullptr);
    if (!ran)
        return kExitNothingDone;
    return MainFunctions::WorkFailed() ? kExitDoneWithErrors : kExitDone;
}

int runVerify(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption all(QStringLiteral("all"));
    parser.addOption(all);
    if (!parser.parse(QStringList{QStringLiteral("kalpenor-cli")} + args))
        return usageError(parser.errorText());
    if (parser.positionalArguments().size() != (parser.isSet(all) ? 1 : 2))
        return usageError(QStringLiteral("nombre d'arguments incorrect"));
    const QString folder = absoluteFolder(parser.positionalArguments().at(0));

    Utils::TerminalPrompter prompter;
    Utils::setPrompter(&prompter);
    ZipMaster zip;
    zip.onProgress = [](int percent) { MainFunctions::ProgressProc(percent, 100); };
    CliSession session([&zip] { zip.setCancel(true); });
    MainFunctions::SaveList list;
    MainFunctions::VerifyResult result = MainFunctions::VerifyResult::NotFound;
    if (parser.isSet(all)) {
        MainFunctions::LoadSaveList(list, folder, true);
        result = MainFunctions::VerifyAllSaves(list, folder, zip);
    } else {
        // A descriptor the list leaves out (its name or date gone) is still verified, and found damaged.
        const QString descriptorArg = parser.positionalArguments().at(1);
        const QString descriptor = descriptorArg.mid(descriptorArg.lastIndexOf(u'/') + 1);
        if (!selectListedSave(list, folder, descriptor))
            list.fill({{QString(), QString(), QString(), descriptor, {}}});
        result = MainFunctions::VerifySave(list, folder, zip);
    }
    session.finish();
    Utils::setPrompter(nullptr);
    switch (result) {
    case MainFunctions::VerifyResult::Whole:
        return kExitDone;
    case MainFunctions::VerifyResult::Damaged:
        return kExitDoneWithErrors;
    case MainFunctions::VerifyResult::NotFound:
    case MainFunctions::VerifyResult::Cancelled:
        break;
    }
    return kExitNothingDone;
}

// A save named on the command line, opened for ls and diff; false after saying why on the error stream.
bool openContents(MainFunctions::SaveContents& contents, const QString& folderArg, const QString& descriptorArg)
{
    const QString folder = absoluteFolder(folderArg);
    const QString descriptor = descriptorArg.mid(descriptorArg.lastIndexOf(u'/') + 1);
    QString problem;
    if (contents.open(folder, descriptor, &problem))
        return true;
    QTextStream(stderr) << "kalpenor-cli : " << StandardStreams::forStream(STDERR_FILENO, problem) << Qt::endl;
    return false;
}

// A line of ls: kind, size, date, then the path as its bytes (escaped on a terminal). False when it could not
// be written.
bool writeContentsLine(const MainFunctions::SaveContents& contents, int index, bool terminal)
{
    using Kind = MainFunctions::SaveContents::Kind;
    const MainFunctions::SaveContents::Node& node = contents.node(index);
    const QString kind =
        node.kind == Kind::Value ? MainFunctions::RegistryTypeName(node.value.type) : ContentsKindText(node.kind);
    const bool sized = node.kind == Kind::File || node.kind == Kind::Link || node.kind == Kind::Value;
    const QString size = sized ? QString::number(node.size) : QStringLiteral("-");
    const QString date = node.mtime ? MainFunctions::FolderTimeText(*node.mtime) : QStringLiteral("-");
    return writeListLine(kind + u'\t' + size + u'\t' + date + u'\t', NativeName::toNative(contents.fullPath(index)),
                         terminal);
}

// A node then everything below it, in the tree's order; false when the output failed.
bool listBranch(MainFunctions::SaveContents& contents, int index, bool terminal, bool* problems)
{
    using Kind = MainFunctions::SaveContents::Kind;
    const Kind kind = contents.node(index).kind;
    if (kind == Kind::FolderRoot || kind == Kind::KeyRoot) {
        if (!contents.load(index)) {
            printProblem(MainMsg::Format(MainMsg::sCompareCannotRead,
                                         {NativeName::display(contents.node(index).name), contents.problem(index)}));
            *problems = true;
        }
        const QString file = contents.rootFile(index);
        for (const QString& entry : contents.refused(index))
            printProblem(MainMsg::Format(MainMsg::sContentsRefused, {entry, file.mid(file.lastIndexOf(u'/') + 1)}));
    }
    if (!writeContentsLine(contents, index, terminal))
        return false;
    for (int child : contents.node(index).children)
        if (!listBranch(contents, child, terminal, problems))
            return false;
    return true;
}

int runLs(const QStringList& args)
{
    QCommandLineParser parser;
    if (!parser.parse(QStringList{QStringLiteral("kalpenor-cli")} + args))
        return usageError(parser.errorText());
    const QStringList words = parser.positionalArguments();
    if (words.size() != 2 && words.size() != 3)
        return usageError(QStringLiteral("nombre d'arguments incorrect"));
    MainFunctions::SaveContents contents;
    if (!openContents(contents, words[0], words[1]))
        return kExitNothingDone;
    std::vector<int> shown = contents.roots();
    if (words.size() == 3) {
        // A key, or a path as the shell gives it: a relative one is taken from the working folder.
        const QString& path = words[2];
        int found = contents.find(path);
        if (found < 0 && !path.startsWith(u'/'))
            found = contents.find(absoluteFolder(path));
        if (found < 0) {
            printProblem(MainMsg::Format(MainMsg::sCliNotInSave, {path, contents.saveName()}));
            return kExitUsage;
        }
        shown = {found};
    }
    const bool terminal = StandardStreams::isTerminal(STDOUT_FILENO);
    bool problems = false;
    for (int index : shown)
        if (!listBranch(contents, index, terminal, &problems))
            break; // told at the end: the list is not whole
    return problems ? kExitDoneWithErrors : kExitDone;
}

// The lines of diff below a node: each difference, and what is new now in the folder or key, after what the
// save holds there. What lies below a folder or key gone or new is not repeated.
class DiffPrinter
{
public:
    DiffPrinter(const MainFunctions::SaveContents& contents, const MainFunctions::SaveComparison& comparison)
        : m_contents(contents)
        , m_comparison(comparison)
        , m_terminal(StandardStreams::isTerminal(STDOUT_FILENO))
    {}

    bool print(int index)
    {
        using MainFunctions::CompareState;
        if (!m_comparison.differs(index))
            return true;
        const CompareState state = m_comparison.state(index);
        if (state == CompareState::Changed || state == CompareState::Missing) {
            if (!line(state == CompareState::Changed ? u'~' : u'-', index))
                return false;
            if (state == CompareState::Missing)
                return true;
        }
        for (int child : m_contents.node(index).children)
            if (!print(child))
                return false;
        for (int at : m_comparison.addedIn(index)) {
            const MainFunctions::AddedThing& thing = m_comparison.added()[std::size_t(at)];
            const bool written =
                thing.kind == MainFunctions::SaveContents::Kind::Value
                    ? write(QStringLiteral("+ ") + thing.path + u' ' + MainFunctions::ReadableRegistryData(thing.value))
                    : writeListLine(QStringLiteral("+ "), NativeName::toNative(thing.path), m_terminal);
            if (!written)
                return false;
        }
        return true;
    }

private:
    bool line(QChar marker, int index)
    {
        const MainFunctions::SaveContents::Node& node = m_contents.node(index);
        const QString path = m_contents.fullPath(index);
        if (node.kind != MainFunctions::SaveContents::Kind::Value)
            return writeListLine(QString(marker) + u' ', NativeName::toNative(path), m_terminal);
        QString text = QString(marker) + u' ' + path + u' ' + MainFunctions::ReadableRegistryData(node.value);
        if (const auto now = m_comparison.valueNow(index))
            text += QStringLiteral(" → ") + MainFunctions::ReadableRegistryData(*now);
        return write(text);
    }

    bool write(const QString& text)
    {
        const QByteArray bytes = StandardStreams::forStream(STDOUT_FILENO, text + u'\n').toUtf8();
        return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    }

    const MainFunctions::SaveContents& m_contents;
    const MainFunctions::SaveComparison& m_comparison;
    bool m_terminal;
};

int runDiff(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption content(QStringLiteral("content"));
    parser.addOption(content);
    QString error;
    if (!parseCommand(parser, args, 2, &error))
        return usageError(error);
    MainFunctions::SaveContents contents;
    if (!openContents(contents, parser.positionalArguments().at(0), parser.positionalArguments().at(1)))
        return kExitNothingDone;
    MainFunctions::CompareOptions options;
    options.content = parser.isSet(content);
    // The keys are compared with the registry they came from, as restore takes them back: never with
    // another one in place of a registry that is gone or cannot be read.
    MainFunctions::SetRestoreRegistry(QString(), false);
    MainFunctions::SaveComparison comparison;
    MainFunctions::ClearRunFlags();
    CliSession session;
    const bool done = MainFunctions::CompareSave(contents, options, comparison);
    session.finish();
    if (!done)
        return kExitNothingDone;
    for (const QString& problem : comparison.problems())
        printProblem(problem);
    DiffPrinter printer(contents, comparison);
    for (int root : contents.roots())
        if (!printer.print(root))
            break; // told at the end: the list is not whole
    bool differs = !comparison.problems().isEmpty();
    for (int root : contents.roots())
        differs = differs || comparison.differs(root);
    return differs ? kExitDoneWithErrors : kExitDone;
}

int runDelete(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption all(QStringLiteral("all"));
    const QCommandLineOption noTrash(QStringLiteral("no-trash"));
    parser.addOptions({all, noTrash});
    if (!parser.parse(QStringList{QStringLiteral("kalpenor-cli")} + args))
        return usageError(parser.errorText());
    if (parser.positionalArguments().size() != (parser.isSet(all) ? 1 : 2))
        return usageError(QStringLiteral("nombre d'arguments incorrect"));
    const QString folder = absoluteFolder(parser.positionalArguments().at(0));

    // The command itself is the user's answer to the questions.
    Utils::TerminalPrompter prompter;
    prompter.setFixedAnswer(Utils::MsgButton::Yes);
    Utils::setPrompter(&prompter);
    MainFunctions::SetUseRecycleBin(!parser.isSet(noTrash));
    CliSession session;

    bool done = false;
    MainFunctions::SaveList list;
    MainFunctions::ClearRunFlags();
    if (parser.isSet(all)) {
        MainFunctions::LoadSaveList(list, folder, true);
        done = !list.isEmpty() && MainFunctions::DeleteAllSaves(list, folder);
    } else {
        // Only a save the folder's list holds, as a row of the window: never any file that merely shares
        // the beginning of its name.
        const QString descriptor = parser.positionalArguments().at(1);
        if (!selectListedSave(list, folder, descriptor)) {
            session.finish();
            Utils::setPrompter(nullptr);
            return usageError(MainMsg::Format(MainMsg::sCliNoSuchSave, {descriptor, folder}));
        }
        done = MainFunctions::DeleteSelectedSaves(list, folder, false);
    }
    session.finish();
    Utils::setPrompter(nullptr);
    if (!done)
        return kExitNothingDone;
    // A file that had to go and is still there, in the trash's refusal too, is a failure.
    return MainFunctions::WorkFailed() ? kExitDoneWithErrors : kExitDone;
}

int runUndo(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption list(QStringLiteral("list"));
    parser.addOption(list);
    if (!parser.parse(QStringList{QStringLiteral("kalpenor-cli")} + args))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("argument inattendu : ") + parser.positionalArguments().first());
    if (parser.isSet(list)) {
        const bool terminal = StandardStreams::isTerminal(STDOUT_FILENO);
        const QList<MainFunctions::UndoableRestore> restores = MainFunctions::UndoableRestores();
        for (const MainFunctions::UndoableRestore& restore : restores) {
            const QString fields = MainFunctions::FormatDateTime(restore.when) + u'\t' + restore.saveName + u'\t';
            if (!writeListLine(fields, NativeName::toNative(restore.save), terminal))
                break; // told at the end: the list is not whole
        }
        return restores.isEmpty() ? kExitNothingDone : kExitDone;
    }

    // Without a terminal, Windows programs at work in the registry end the undo before it starts.
    Utils::TerminalPrompter prompter(Utils::MsgButton::Cancel);
    prompter.setCancelCheck([] {
        Utils::ProcessMessages();
        return MainFunctions::CancelRequested();
    });
    Utils::setPrompter(&prompter);
    CliSession session([] {});
    const MainFunctions::UndoResult result = MainFunctions::UndoLastRestore(false);
    session.finish();
    Utils::setPrompter(nullptr);
    switch (result) {
    case MainFunctions::UndoResult::Done:
        return MainFunctions::WorkFailed() ? kExitDoneWithErrors : kExitDone;
    case MainFunctions::UndoResult::Failed:
        return kExitDoneWithErrors;
    case MainFunctions::UndoResult::Nothing:
    case MainFunctions::UndoResult::Cancelled:
        break;
    }
    return kExitNothingDone;
}

int runPrefixes(const QStringList& args)
{
    if (!args.isEmpty())
        return usageError(QStringLiteral("argument inattendu : ") + args.first());
    // As "list" prints: the folder's bytes, escaped only on a terminal.
    const bool terminal = StandardStreams::isTerminal(STDOUT_FILENO);
    for (const Platform::WinePrefixEntry& prefix : Platform::findWinePrefixes()) {
        if (!writeListLine(prefix.name + u'\t', NativeName::toNative(prefix.folder), terminal))
            break; // told at the end: the list is not whole
    }
    return kExitDone;
}

void printLine(FILE* stream, const QString& text)
{
    const QString line = StandardStreams::forStream(fileno(stream), text) + u'\n';
    std::fputs(line.toUtf8().constData(), stream);
}

// The engine's lines while the status is read (a unit or record it refused, and why), each once on standard
// error: the status reads them more than once.
struct StatusLog : MainFunctions::LogSink
{
    QStringList said;

    void show() override {}
    void append(const QString& line) override
    {
        if (said.contains(line))
            return;
        said << line;
        printLine(stderr, line);
    }
};

int printScheduleStatus()
{
    StatusLog log;
    MainFunctions::SetLogSink(&log);
    const auto unset = qScopeGuard([] { MainFunctions::SetLogSink(nullptr); });
    const MainFunctions::SaveSchedule schedule = MainFunctions::InstalledSchedule();
    printLine(stdout, MainMsg::Format(MainMsg::sScheduleStatus, {MainFunctions::ScheduleText(schedule)}));
    if (schedule.kind != MainFunctions::SaveSchedule::Kind::Never) {
        printLine(stdout, MainMsg::Format(MainMsg::sScheduleStatusSettings,
                                          {NativeName::display(MainFunctions::InstalledSettingsFile())}));
        if (MainFunctions::UserManagerRuns()) {
            const std::optional<QDateTime> next = MainFunctions::ManagerNextRun();
            const QDateTime when = next ? *next : MainFunctions::NextScheduledTime(schedule, MainFunctions::Now());
            printLine(stdout, MainMsg::Format(MainMsg::sScheduleStatusNext, {MainFunctions::FormatDateTime(when)}));
        } else {
            const QDateTime when = MainFunctions::NextScheduledTime(schedule, MainFunctions::Now());
            printLine(stdout, MainMsg::Format(MainMsg::sScheduleStatusNext, {MainFunctions::FormatDateTime(when)}));
            printLine(stdout,
                      MainMsg::Format(MainMsg::sScheduleStatusNotEnabled, {MainFunctions::ScheduleEnableCommand()}));
        }
    }
    if (const QString overdue = MainFunctions::ScheduleOverdueWarning(MainFunctions::Now()); !overdue.isEmpty())
        printLine(stdout, overdue);
    if (const std::optional<MainFunctions::ScheduledRun> last = MainFunctions::ReadScheduledRun()) {
        printLine(stdout,
                  MainMsg::Format(MainMsg::sScheduleStatusLast, {MainFunctions::FormatDateTime(last->end),
                                                                 MainFunctions::ScheduledResultText(last->result)}));
        for (const QString& folder : last->missingFolders)
            printLine(stdout, QStringLiteral("  ") + MainMsg::Format(MainMsg::sFolderMissing, {folder}));
        for (const QString& error : last->errors)
            printLine(stdout, QStringLiteral("  ") + error);
        if (last->moreErrors > 0)
            printLine(stdout, QStringLiteral("  ") + MainMsg::Format(MainMsg::sScheduleMoreErrorsJournal,
                                                                     {QString::number(last->moreErrors)}));
    } else {
        printLine(stdout, MainMsg::sScheduleStatusNoLast.toString());
    }
    return kExitDone;
}

int runSchedule(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption settings(QStringLiteral("settings"), {}, QStringLiteral("fichier"));
    parser.addOption(settings);
    if (!parser.parse(QStringList{QStringLiteral("kalpenor-cli")} + args))
        return usageError(parser.errorText());
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return usageError(QStringLiteral("schedule attend daily, weekly, off ou status"));
    const QString what = words.first();
    const auto argumentCount = [&](int count) { return words.size() == count; };
    if (what == QLatin1String("status")) {
        if (!argumentCount(1))
            return usageError(QStringLiteral("argument inattendu : ") + words.at(1));
        return printScheduleStatus();
    }

    MainFunctions::SaveSchedule schedule;
    if (what == QLatin1String("off")) {
        if (!argumentCount(1))
            return usageError(QStringLiteral("argument inattendu : ") + words.at(1));
    } else if (what == QLatin1String("daily") || what == QLatin1String("weekly")) {
        const bool weekly = what == QLatin1String("weekly");
        if (!argumentCount(weekly ? 3 : 2))
            return usageError(weekly ? QStringLiteral("schedule weekly attend un jour et une heure (HH:MM)")
                                     : QStringLiteral("schedule daily attend une heure (HH:MM)"));
        if (weekly) {
            const std::optional<int> day = MainFunctions::ParseScheduleDay(words.at(1));
            if (!day)
                return usageError(QStringLiteral("jour inconnu : ") + words.at(1) +
                                  QStringLiteral(" (lundi..dimanche, ou mon..sun)"));
            schedule.day = *day;
        }
        if (!MainFunctions::ParseScheduleTime(words.last(), &schedule.hour, &schedule.minute))
            return usageError(QStringLiteral("heure invalide : ") + words.last() +
                              QStringLiteral(" (HH:MM, de 00:00 à 23:59)"));
        schedule.kind = weekly ? MainFunctions::SaveSchedule::Kind::Weekly : MainFunctions::SaveSchedule::Kind::Daily;
    } else {
        return usageError(QStringLiteral("schedule attend daily, weekly, off ou status : ") + what);
    }

    QString settingsFile;
    if (schedule.kind != MainFunctions::SaveSchedule::Kind::Never) {
        // Without --settings, the file the window keeps its settings in: the save it would make.
        if (parser.isSet(settings) && parser.value(settings).isEmpty())
            return usageError(QStringLiteral("--settings attend un fichier"));
        settingsFile = absoluteFolder(parser.isSet(settings) ? parser.value(settings)
                                                             : SettingsPlace::forWindowProgram().settingsFile);
        IniStore ini;
        if (!loadSettingsFile(settingsFile, ini))
            return usageError(QStringLiteral("--settings : « ") + NativeName::display(settingsFile) +
                              QStringLiteral(" » n'est pas un fichier de réglages lisible"));
    }
    CliSession session;
    QString message;
    const MainFunctions::ScheduleApplied applied =
        MainFunctions::ApplySchedule(schedule, QCoreApplication::applicationFilePath(), settingsFile, &message);
    session.finish();
    switch (applied) {
    case MainFunctions::ScheduleApplied::Enabled:
        return kExitDone;
    case MainFunctions::ScheduleApplied::NoManager:
        // Written but not running: a script must not take it for a working schedule.
        return schedule.kind == MainFunctions::SaveSchedule::Kind::Never ? kExitDone : kExitDoneWithErrors;
    case MainFunctions::ScheduleApplied::Failed:
        break;
    }
    return kExitNothingDone;
}

int runCommand(const QStringList& args)
{
    if (args.isEmpty())
        return usageError(QStringLiteral("aucune commande"));
    const QString command = args.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        QTextStream(stdout) << kUsage;
        return kExitDone;
    }
    if (command == QLatin1String("--version")) {
        QTextStream(stdout) << "Kalpenor " << Utils::GetVersionText() << '\n';
        return kExitDone;
    }
    if (command == QLatin1String("save"))
        return args.contains(QLatin1String("--scheduled")) ? runScheduledSave(args.mid(1)) : runSave(args.mid(1));
    if (command == QLatin1String("schedule"))
        return runSchedule(args.mid(1));
    if (command == QLatin1String("list"))
        return runList(args.mid(1));
    if (command == QLatin1String("restore"))
        return runRestore(args.mid(1));
    if (command == QLatin1String("verify"))
        return runVerify(args.mid(1));
    if (command == QLatin1String("ls"))
        return runLs(args.mid(1));
    if (command == QLatin1String("diff"))
        return runDiff(args.mid(1));
    if (command == QLatin1String("undo"))
        return runUndo(args.mid(1));
    if (command == QLatin1String("delete"))
        return runDelete(args.mid(1));
    if (command == QLatin1String("prefixes"))
        return runPrefixes(args.mid(1));
    return usageError(QStringLiteral("commande inconnue : ") + command);
}

// What was printed must have reached the streams: a list cut short by a full disk or a closed output is
// no success. Work that failed keeps its own exit code.
int checkOutput(int exitCode, const StandardStreams::Closed& closed)
{
    errno = 0;
    const bool outputFailed = std::fflush(stdout) != 0 || std::ferror(stdout) || closed.output;
    const int outputErrno = errno;
    errno = 0;
    const bool errorFailed = std::fflush(stderr) != 0 || std::ferror(stderr) || closed.error;
    if (!outputFailed && !errorFailed)
        return exitCode;
    if (outputFailed && !errorFailed) {
        QString text = MainMsg::sCliOutputFailed.toString();
        if (outputErrno != 0)
            text = MainMsg::Format(MainMsg::sWithReason, {text, Utils::ErrorReason(outputErrno)});
        std::fputs(qUtf8Printable(QStringLiteral("kalpenor-cli : ") + text + u'\n'), stderr);
        std::fflush(stderr);
    }
    return exitCode == kExitDone ? kExitOutputFailed : exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything opens a file: a closed output must not lend its number to one.
    const StandardStreams::Closed closed = StandardStreams::reopenClosed();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kalpenor-cli"));

    // Folder names keep their bytes, UTF-8 or not (Qt's own list would replace the bytes it cannot decode).
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << NativeName::fromNative(argv[i]);
    return checkOutput(runCommand(args), closed);
}
