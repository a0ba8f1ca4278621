/*
 * Holds the updater's French texts as constant string views, grouped by the window, its filled-in
 * details, the button captions, the state line and the message boxes. Texts with %s are templates
 * whose placeholders are filled in order. Some pieces, such as sBuild, sKiloBytes and sPercent,
 * begin with a blank so that they can follow a number or another text directly.
 */
#pragma once

#include <QStringView>

// Every text of the updater's window and boxes, in one table. Placeholders as in MainMsg (%s in order).
namespace UpdaterMsg {

// The window.
inline constexpr QStringView sCaption = u"Mise à jour par internet";
inline constexpr QStringView sDetails = u"Détails";
inline constexpr QStringView sActualVerLabel = u"Version actuel :";
inline constexpr QStringView sNewVerLabel = u"Nouvelle version :";
inline constexpr QStringView sSizeLabel = u"Taille :";
inline constexpr QStringView sAuthorLabel = u"Auteur :";
inline constexpr QStringView sMailLabel = u"Email :";
inline constexpr QStringView sWebPage = u"Voir le site internet";
inline constexpr QStringView sVersionInfos = u"Information de version";
inline constexpr QStringView sProgressLabel = u"Etat mise à jour :";
inline constexpr QStringView sWaiting = u"En attente...";
inline constexpr QStringView sQuit = u"Quitter";

// Filled-in details.
inline constexpr QStringView sActualVer = u"Version actuel: %s";
inline constexpr QStringView sNewVer = u"Nouvelle version : %s";
inline constexpr QStringView sBuild = u" Build: ";
inline constexpr QStringView sKiloBytes = u" Ko";
inline constexpr QStringView sAuthor = u"Auteur : %s";
inline constexpr QStringView sTimeLeft = u"Temps restant : %s";
inline constexpr QStringView sTimeLeftZero = u"Temps restant : 00:00:00";
// The two zero-percent texts differ only in the blank before the sign, so each place that shows
// one keeps its own look.
inline constexpr QStringView sPercentZero = u"0 %";
inline constexpr QStringView sPercentZeroStart = u"0%";
inline constexpr QStringView sPercentDone = u"100%";
inline constexpr QStringView sPercent = u" %";

// The button's captions, which are also the update's state.
inline constexpr QStringView sStartUpdate = u"Mettre à jour";
inline constexpr QStringView sStop = u"Arrêter";
inline constexpr QStringView sRestart = u"Redémarrer le programme";
inline constexpr QStringView sAlreadyUpToDate = u"Déjà à jour.";

// The state line.
inline constexpr QStringView sDownloading = u"Téléchargement";
// Begins with a blank and takes one placeholder, the speed, which comes before the unit.
inline constexpr QStringView sSpeed = u" @ %s Ko/sec...";
inline constexpr QStringView sDownloadCancelled = u"Téléchargement annulé";
inline constexpr QStringView sUnknownError = u"Erreur inconnu";
// Two placeholders, filled in order: the first comes before the word for error, the second after
// the word for message.
inline constexpr QStringView sErrorWithMessage = u"%s erreur, avec le message: %s";
inline constexpr QStringView sChecking = u"Vérification fichier ...";
inline constexpr QStringView sDamaged = u"ERREUR: Le fichier est abimé";
inline constexpr QStringView sBadSignature = u"ERREUR: La signature du fichier est invalide";
inline constexpr QStringView sProgramRunning = u"ERREUR: Application en cours d'execution ...";
inline constexpr QStringView sUpdating = u"Mise à jour ...";
inline constexpr QStringView sCannotUpdate = u"ERREUR: Impossible de mettre à jour";
inline constexpr QStringView sUpdated = u"Mise à jour réussi.";
// Two placeholders: a quoted name, then the reason after the colon.
inline constexpr QStringView sCannotRead = u"ERREUR: Impossible de lire \"%s\" : %s";
inline constexpr QStringView sLargerThanAnnounced = u"ERREUR: Le fichier reçu dépasse la taille annoncée (%s octets)";
// Two placeholders inside one parenthesis: the first before the word for bytes, the second after
// the word for of.
inline constexpr QStringView sShorterThanAnnounced =
    u"ERREUR: Le fichier reçu est plus court que la taille annoncée (%s octets sur %s)";
// sDownloadLate and sSignatureLate each take one placeholder, a count of seconds.
inline constexpr QStringView sDownloadLate = u"ERREUR: Le téléchargement n'a pas abouti dans le délai de %s secondes";
inline constexpr QStringView sSignatureLate =
    u"ERREUR: La signature du fichier n'est pas arrivée dans le délai de %s secondes";
// The first placeholder is the version the signature vouches for, the second the version that was
// announced.
inline constexpr QStringView sSignedOtherVersion =
    u"ERREUR: Le fichier signé est la version %s et non la version annoncée %s";
// The first placeholder is the offered version, the second the installed one.
inline constexpr QStringView sNotNewer = u"ERREUR: La version %s n'est pas plus récente que la version installée %s";

// Boxes.
inline constexpr QStringView sCaptionError = u"Erreur";
inline constexpr QStringView sCaptionUpdate = u"Mise à jour";
inline constexpr QStringView sCaptionInformation = u"Information";
// Box texts break their lines with CR LF pairs written into the string itself.
inline constexpr QStringView sNotConnected =
    u"Vous n'êtes pas connecté à internet actuelement\r\nimpossible de continuer";
// One string built from three adjacent literals; the blank line after the first sentence comes
// from the doubled CR LF.
inline constexpr QStringView sCloseProgram =
    u"L'assistant de mise à jour a détecté que Kalpenor est actuellement en cours d'exécution.\r\n\r\n"
    u"Veuillez fermer toutes les instances de cette application puis appuyer sur OK pour continuer,\r\n"
    u"ou bien appuyer sur Annuler pour abandonner la mise à jour.";
inline constexpr QStringView sUpdateDone = u"Mise à jour réussi!\r\nvous pouvez redémarrer le programme";

} // namespace UpdaterMsg
