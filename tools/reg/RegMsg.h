/*
 * Holds every text kalpenor-reg shows, in French, as inline constexpr views of string literals.
 * They are grouped as error lines, questions, QUERY texts, reasons for a bad command line, reasons
 * for a bad .reg file, and the help. The views point at static storage, so any file that includes
 * this header can use them without copying.
 */
#pragma once

#include <QStringView>

// Every text kalpenor-reg shows, in one table. %s takes the next argument, %d a number.
namespace RegMsg {

// The line for a successful operation: the operation succeeded.
inline constexpr QStringView sSuccess = u"L'opération a réussi.";
inline constexpr QStringView sNotFound =
    u"ERREUR : Le système n'a pas trouvé la clé ou la valeur de Registre spécifiée.";
inline constexpr QStringView sAccessDenied = u"ERREUR : Accès refusé.";
inline constexpr QStringView sInvalidKey = u"ERREUR : Nom de clé non valide.";
// One %s for the reason; the rest points the user at /? for help.
inline constexpr QStringView sSyntax = u"ERREUR : Syntaxe incorrecte (%s). Tapez « kalpenor-reg /? » pour l'aide.";
inline constexpr QStringView sInvalidType = u"ERREUR : Type de données non valide : %s.";
inline constexpr QStringView sInvalidData = u"ERREUR : Données non valides pour le type %s.";
inline constexpr QStringView sCancelled = u"ERREUR : L'opération a été annulée.";
// A bare %s after the ERREUR prefix, for a message that comes already worded.
inline constexpr QStringView sRegistryFailure = u"ERREUR : %s";
inline constexpr QStringView sCannotReadFile = u"ERREUR : Impossible d'ouvrir le fichier « %s ».";
inline constexpr QStringView sCannotWriteFile = u"ERREUR : Impossible d'écrire le fichier « %s ».";
// Three placeholders, in order: the file name, the line number, then the reason.
inline constexpr QStringView sBadRegFile =
    u"ERREUR : Le fichier « %s » n'est pas un fichier de Registre valide, ligne %d : %s.";
inline constexpr QStringView sCannotExportName =
    u"ERREUR : Le nom de la clé « %s » ne peut pas être écrit dans un fichier .reg.";

// Questions, answered on standard input.
inline constexpr QStringView sReplaceValue = u"La valeur « %s » existe déjà. Voulez-vous la remplacer (Oui/Non) ?";
// Each question ends in (Oui/Non), the words of sYes and sNo below.
inline constexpr QStringView sDeleteKey = u"Supprimer définitivement la clé de Registre %s (Oui/Non) ?";
inline constexpr QStringView sDeleteValue = u"Supprimer la valeur de Registre « %s » (Oui/Non) ?";
inline constexpr QStringView sDeleteAllValues = u"Supprimer toutes les valeurs de la clé de Registre %s (Oui/Non) ?";
inline constexpr QStringView sReplaceFile = u"Le fichier « %s » existe déjà. Voulez-vous le remplacer (Oui/Non) ?";
// The two answers the questions above offer.
inline constexpr QStringView sYes = u"Oui";
inline constexpr QStringView sNo = u"Non";

// QUERY.
inline constexpr QStringView sDefaultValueName = u"(par défaut)";
// The data text shown for a default value that has no data, beside sDefaultValueName.
inline constexpr QStringView sValueNotSet = u"(valeur non définie)";
// %d takes the count of matches found.
inline constexpr QStringView sEndOfSearch = u"Fin de la recherche : %d correspondance(s) trouvée(s).";

// Reasons given for a command line that cannot be used.
inline constexpr QStringView sNoOperation = u"opération absente";
// These reasons start in lowercase and carry no ERREUR prefix, being phrases rather than whole
// lines; this one takes the unknown operation's name.
inline constexpr QStringView sUnknownOperation = u"opération inconnue %s";
inline constexpr QStringView sMissingParameter = u"%s attend un paramètre";
inline constexpr QStringView sRepeatedSwitch = u"%s donné deux fois";
inline constexpr QStringView sWrongArgumentCount = u"nombre d'arguments incorrect";
// Names the three value switches that cannot be combined.
inline constexpr QStringView sExclusiveSwitches = u"/v, /ve et /va s'excluent";
inline constexpr QStringView sDataWithoutValue = u"/t, /s et /d demandent /v ou /ve";
// Reason: /s expects exactly one character.
inline constexpr QStringView sSeparatorNotOneChar = u"/s attend un seul caractère";
inline constexpr QStringView sSeparatorOnlyForMulti = u"/s ne s'emploie qu'avec REG_MULTI_SZ";

// Reasons given for a .reg file that cannot be read.
inline constexpr QStringView sBadHeader = u"en-tête de fichier de Registre absent";
inline constexpr QStringView sBadText = u"texte mal codé";
inline constexpr QStringView sBadKeyLine = u"ligne de clé incorrecte";
// %s takes the root name as the file wrote it.
inline constexpr QStringView sUnknownRoot = u"racine inconnue %s";
inline constexpr QStringView sReadOnlyRoot = u"aucune clé ne peut être écrite sous %s";
inline constexpr QStringView sValueOutsideKey = u"valeur en dehors de toute clé";
inline constexpr QStringView sUnterminatedString = u"chaîne non terminée";
inline constexpr QStringView sMissingEquals = u"« = » attendu après le nom de la valeur";
inline constexpr QStringView sBadData = u"données incorrectes";
inline constexpr QStringView sBadHex = u"données hexadécimales incorrectes";
// For a file whose last line asks for a continuation that never comes.
inline constexpr QStringView sContinuationAtEnd = u"suite de ligne attendue en fin de fichier";
inline constexpr QStringView sUnknownLine = u"ligne non reconnue";

// The help of /?.
inline constexpr QStringView sUsage =
    u"kalpenor-reg : lit et modifie le Registre de Kalpenor.\n"
    u"\n"
    u"  kalpenor-reg ADD clé [/v nom | /ve] [/t type] [/s séparateur] [/d données] [/f]\n"
    u"  kalpenor-reg QUERY clé [/v nom | /ve] [/s]\n"
    u"  kalpenor-reg DELETE clé [/v nom | /ve | /va] [/f]\n"
    u"  kalpenor-reg EXPORT clé fichier [/y]\n"
    u"  kalpenor-reg IMPORT fichier\n"
    u"\n"
    u"  clé    RACINE\\sous-clé, RACINE parmi HKLM, HKCU, HKCR, HKU, HKCC (ou leur nom complet)\n"
    u"  type   REG_SZ (par défaut), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE\n"
    u"  /f     sans demander de confirmation ; /y remplace le fichier sans le demander\n"
    u"\n"
    u"Code de sortie : 0 en cas de réussite, 1 en cas d'échec.\n";

} // namespace RegMsg
