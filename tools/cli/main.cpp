// kalpenor-cli: Kalpenor's backup engine from a terminal, for scripts and scheduled jobs.
#include "util/TerminalPrompter.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

constexpr int kExitUsage = 2;

void printUsage(QTextStream& out)
{
    out << "Utilisation : kalpenor-cli COMMANDE [OPTIONS]\n"
           "\n"
           "Commandes :\n"
           "  --help       affiche cette aide\n"
           "  --version    affiche la version du programme\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kalpenor-cli"));
    Utils::TerminalPrompter prompter;
    Utils::setPrompter(&prompter);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        printUsage(err);
        return kExitUsage;
    }
    const QString command = args.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        printUsage(out);
        return 0;
    }
    if (command == QLatin1String("--version")) {
        out << "Kalpenor " << Utils::GetVersionText() << '\n';
        return 0;
    }
    err << "kalpenor-cli : commande inconnue : " << command << '\n';
    printUsage(err);
    return kExitUsage;
}
