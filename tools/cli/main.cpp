// kalpenor-cli: Kalpenor's backup engine from a terminal, for scripts and scheduled jobs.
#include "CliSession.h"
#include "engine/MakeSave.h"
#include "engine/Reporting.h"
#include "util/Errors.h"
#include "util/MainMsg.h"
#include "util/TerminalPrompter.h"
#include "util/Utils.h"
#include "zip/ZipMaster.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

// Exit codes.
constexpr int kExitDone = 0;
constexpr int kExitDoneWithErrors = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNothingDone = 3;

const char* const kUsage =
    "Utilisation : kalpenor-cli COMMANDE [OPTIONS]\n"
    "\n"
    "Commandes :\n"
    "  save --dest DOSSIER [--name NOM] [--level 0-9] [--dir DOSSIER]... [--key CLEF]...\n"
    "       [--on-limit ask|ignore|abort]\n"
    "              crée une sauvegarde des dossiers et des clefs dans DOSSIER\n"
    "  --help      affiche cette aide\n"
    "  --version   affiche la version du programme\n"
    "\n"
    "Codes de sortie : 0 fait, 1 fait avec des erreurs, 2 erreur d'utilisation, 3 rien n'a été fait.\n";

int usageError(const QString& message)
{
    QTextStream err(stderr);
    err << "kalpenor-cli : " << message << "\n\n" << kUsage;
    return kExitUsage;
}

int runSave(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption dest(QStringLiteral("dest"), {}, QStringLiteral("dossier"));
    const QCommandLineOption name(QStringLiteral("name"), {}, QStringLiteral("nom"),
                                  MainMsg::sDefaultSaveName.toString());
    const QCommandLineOption level(QStringLiteral("level"), {}, QStringLiteral("niveau"), QStringLiteral("9"));
    const QCommandLineOption dir(QStringLiteral("dir"), {}, QStringLiteral("dossier"));
    const QCommandLineOption key(QStringLiteral("key"), {}, QStringLiteral("clef"));
    const QCommandLineOption onLimit(QStringLiteral("on-limit"), {}, QStringLiteral("réponse"),
                                     QStringLiteral("ask"));
    parser.addOptions({dest, name, level, dir, key, onLimit});
    if (!parser.parse(QStringList{QStringLiteral("kalpenor-cli")} + args))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("argument inattendu : ") + parser.positionalArguments().first());
    if (!parser.isSet(dest) || parser.value(dest).isEmpty())
        return usageError(QStringLiteral("--dest est obligatoire"));
    bool levelOk = false;
    const int compression = parser.value(level).toInt(&levelOk);
    if (!levelOk || compression < 0 || compression > 9)
        return usageError(QStringLiteral("--level attend un niveau de 0 à 9"));
    const QString limitAnswer = parser.value(onLimit);
    if (limitAnswer != QLatin1String("ask") && limitAnswer != QLatin1String("ignore") &&
        limitAnswer != QLatin1String("abort"))
        return usageError(QStringLiteral("--on-limit attend ask, ignore ou abort"));
    QStringList folders = parser.values(dir);
    const QStringList keys = parser.values(key);
    if (folders.isEmpty() && keys.isEmpty())
        return usageError(QStringLiteral("rien à sauvegarder : donnez au moins un --dir ou une --key"));

    // Asked on a terminal; without one, the limit question is answered Abandonner.
    Utils::TerminalPrompter prompter(Utils::MsgButton::Abort);
    if (limitAnswer == QLatin1String("ignore"))
        prompter.setFixedAnswer(Utils::MsgButton::Ignore);
    else if (limitAnswer == QLatin1String("abort"))
        prompter.setFixedAnswer(Utils::MsgButton::Abort);
    Utils::setPrompter(&prompter);

    ZipMaster zip;
    zip.onProgress = [](int percent) { MainFunctions::ProgressProc(percent, 100); };
    CliSession session([&zip] { zip.setCancel(true); });
    QString descriptor;
    try {
        descriptor = MainFunctions::MakeSave(parser.value(name), parser.value(dest), folders, compression, zip, keys);
    } catch (const KalpenorError& e) {
        session.finish();
        QTextStream(stderr) << MainMsg::sCaptionError << " : " << e.message() << Qt::endl;
        Utils::setPrompter(nullptr);
        return kExitNothingDone;
    }
    session.finish();
    Utils::setPrompter(nullptr);
    if (descriptor.isEmpty())
        return kExitNothingDone;
    return MainFunctions::WorkFailed() ? kExitDoneWithErrors : kExitDone;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kalpenor-cli"));

    const QStringList args = QCoreApplication::arguments().mid(1);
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
        return runSave(args.mid(1));
    return usageError(QStringLiteral("commande inconnue : ") + command);
}
