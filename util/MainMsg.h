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

// Making a save.
inline constexpr QStringView sDefaultSaveName = u"Sauvegarde-Ostrel";
inline constexpr QStringView sZipComment = u"Créé avec Kalpenor";
inline constexpr QStringView sCreateDestFolder = u"Création du dossier de destination";
inline constexpr QStringView sCannotCreateDestFolder =
    u"ERREUR : Impossible de créer le dossier de destination pour la sauvegarde !";
inline constexpr QStringView sLoadZipModule = u"Chargement du module de compression";
inline constexpr QStringView sSaveStart = u"Démarrage de la sauvegarde";
inline constexpr QStringView sCheckFolder = u"Vérification dossier : %s";
inline constexpr QStringView sTooManyFiles =
    u"Le dossier \"%0s\" contient trop de fichiers (actuellement: %1d fichiers),\r\nla limite est de 65500. "
    u"Veuillez enlever des fichiers et cliquer sur \"Réessayer\"\r\nou cliquer sur \"Ignorer\" pour sauter ce "
    u"dossier et continuer la sauvegarde\r\nou cliquer sur \"Abandonner\" pour annuler la sauvegarde";
inline constexpr QStringView sAnswerYes = u"Oui";
inline constexpr QStringView sAnswerNo = u"Non";
inline constexpr QStringView sSaveFolder = u"Sauvegarde dossier : %s";
inline constexpr QStringView sFileNotSaved = u"ERREUR : Impossible de sauvegarder le fichier \"%s\" (%s)";
inline constexpr QStringView sSaveFolderError = u"ERREUR : Impossible de sauvegarder le dossier \"%s\"";
inline constexpr QStringView sSaveKey = u"Sauvegarde clefs : %s";
inline constexpr QStringView sSaveKeyError = u"ERREUR : Impossible de sauvegarder la clef de registre \"%s\"";
inline constexpr QStringView sFinalizeSave = u"Finalisation sauvegarde";
inline constexpr QStringView sSaveDone = u"Sauvegarde terminé en %s";
inline constexpr QStringView sSaveErrors =
    u"Des erreurs sont survenus durant la sauvegarde, regarder la fenêtre de log.";
inline constexpr QStringView sSaveCancelled = u"Sauvegarde annulée";

// Restoring a save.
inline constexpr QStringView sAskRestore = u"Êtes-vous sûr de vouloir restaurer la sauvegarde \"%0s\" du %1s à %2s ?";
inline constexpr QStringView sFileNotFound = u"Ce fichier \"%s\" est introuvable";
inline constexpr QStringView sRestoreStart = u"Démarrage de la restauration";
inline constexpr QStringView sLoadSaveInfo = u"Chargement information de sauvegarde";
inline constexpr QStringView sLoadUnzipModule = u"Chargement du module de décompression";
inline constexpr QStringView sRestoreDone = u"Restauration terminé en %s";
inline constexpr QStringView sRestoreErrors =
    u"Des erreurs sont survenus durant la restauration, regarder la fenêtre de log.";
inline constexpr QStringView sCannotCreateRestoreFolder =
    u"ERREUR : Impossible de créer le dossier \"%0:s\"\r\npour restaurer le zip \"%1:s\"";
inline constexpr QStringView sRestoreFolder = u"Restauration dossier : %s";
inline constexpr QStringView sUnzipError = u"Il y a eu une ou plusieurs erreurs lors de la\r\ndécompression de \"%s\"";
inline constexpr QStringView sDeleting = u"Effacement de : %s";
inline constexpr QStringView sCannotOverwriteFile = u"ERREUR : Impossible d'écraser le fichier \"%s\"";
inline constexpr QStringView sFileNotRestored = u"ERREUR : Impossible de restaurer le fichier \"%s\" (%s)";
inline constexpr QStringView sCannotTrash = u"Impossible de placer \"%s\" dans la corbeille : %s";
inline constexpr QStringView sDeletingKey = u"Effacement clef : %s";
inline constexpr QStringView sRestoreKey = u"Restauration clef : %s";
inline constexpr QStringView sRestoreKeyError = u"ERREUR : Impossible de restaurer la clef de registre \"%s\"";

// The save list and deleting saves.
inline constexpr QStringView sFolderNotExists = u"Le dossier \"%s\" n'existe pas";
inline constexpr QStringView sNoSaveInFolder = u"Ce dossier contient aucune sauvegarde";
inline constexpr QStringView sAskDeleteSave = u"Êtes-vous sûr de vouloir effacer la sauvegarde \"%0s\" du %1s à %2s? ";
inline constexpr QStringView sAskDeleteAllSaves = u"Êtes-vous sûrs de vouloir effacer toutes les sauvegardes ?";

// Formats fmt with args: %s takes the next argument as text, %d as a whole number, %% is a percent sign.
// A number between % and the letter is a minimum width; shorter values are padded on the left with blanks.
// "%N:s" takes argument N (from 0), and the following placeholders go on from there.
QString Format(QStringView fmt, std::initializer_list<QVariant> args = {});

} // namespace MainMsg
