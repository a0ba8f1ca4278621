#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

#include <initializer_list>

// Every text the user sees, in one table. Placeholders follow the program's format rules: %s and %d
// take their arguments in order, and a number right after % is a minimum field width.
namespace MainMsg {

// Captions of the message boxes.
inline constexpr QStringView sCaptionConfirmation = u"Confirmation";
inline constexpr QStringView sCaptionError = u"Erreur";
inline constexpr QStringView sCaptionInformation = u"Information";
inline constexpr QStringView sCaptionWarning = u"Attention";
inline constexpr QStringView sCaptionWait = u"Attente";

// Utilities.
inline constexpr QStringView sCannotExecute = u"Impossible d'executer l'application ";
inline constexpr QStringView sNoVersionInfo = u"Les informations de version de sont pas inclues";
inline constexpr QStringView sVersionLine = u"Version %s Build : %s";
inline constexpr QStringView sResourceNotFound = u"Ressource %s introuvable";
inline constexpr QStringView sCannotCreateFile = u"Impossible de créer le fichier \"%s\"";

// Registry access.
inline constexpr QStringView sRegKeyNotExists = u"Cette clef de registre n'existe pas";
inline constexpr QStringView sPrivOpenToken = u"ERREUR : Impossible d'ouvrir les droits.";
inline constexpr QStringView sPrivLookup = u"ERREUR : Impossible de trouver la valeur du privilège SE_BACKUP_NAME.";
inline constexpr QStringView sPrivAdjust = u"ERREUR : Impossible de modifier le privilège, erreur \"%s\"";
inline constexpr QStringView sPrivNotAssigned =
    u"ERREUR : Impossible d'obtenir le privilège SE_BACKUP_NAME\r\nVérifier les règles de sécurité locale.";

// Formats fmt with args: %s takes the next argument as text, %d as a whole number, %% is a percent sign.
// A number between % and the letter is a minimum width; shorter values are padded on the left with blanks.
QString Format(QStringView fmt, std::initializer_list<QVariant> args = {});

} // namespace MainMsg
