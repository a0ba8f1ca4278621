/*
 * Gathers every text shown to the user as an inline constexpr QStringView over a UTF-16 string
 * literal, grouped by the part of the program that shows it, and declares Format, which fills
 * their placeholders. A literal lives for the whole run, so a view of it never dangles. A text
 * with no % comes out of Format as it stands. The others take one argument per placeholder, in the
 * order the placeholders appear unless %N:s picks one by number, and a missing argument leaves an
 * empty gap. Several texts repeat other constants word for word, such as button captions, so a
 * change must be carried to each.
 */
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
// No caption holds a %, so each one is the same whether it is shown as it stands or passed through
// Format.
inline constexpr QStringView sCaptionError = u"Erreur";
inline constexpr QStringView sCaptionInformation = u"Information";
inline constexpr QStringView sCaptionWarning = u"Attention";
inline constexpr QStringView sCaptionWait = u"Attente";

// Utilities.
inline constexpr QStringView sCannotExecute = u"Impossible d'executer l'application ";
inline constexpr QStringView sNoVersionInfo = u"Les informations de version de sont pas inclues";
// Two %s taken in order, the version text first: Format(sVersionLine, {"A", "B"}) gives "Version A
// Build : B".
inline constexpr QStringView sVersionLine = u"Version %s Build : %s";
inline constexpr QStringView sResourceNotFound = u"Ressource %s introuvable";
// The escaped quotes are plain characters in the text, so the file name passed for %s is shown
// between double quotes.
inline constexpr QStringView sCannotCreateFile = u"Impossible de créer le fichier \"%s\"";
// The user's private temporary folder, and what may stand in its way.
inline constexpr QStringView sTempFolderInTheWay = u"Le dossier temporaire \"%s\" ne peut pas être utilisé : %s";
// This text and the three after it have no placeholder and start in lower case. They are worded to
// follow the colon of sTempFolderInTheWay as its second %s; its first %s is the folder.
inline constexpr QStringView sNotAFolder = u"ce n'est pas un dossier";
inline constexpr QStringView sFolderOfAnotherUser = u"il appartient à un autre utilisateur";
inline constexpr QStringView sFolderOpenToOthers = u"d'autres utilisateurs peuvent y accéder";
// Same words as sNotRegularFile in the registry store group. The two are separate constants, so
// changing one leaves the other as it is.
inline constexpr QStringView sNotARegularFile = u"ce n'est pas un fichier ordinaire";

// Skins.
inline constexpr QStringView sCannotLoadSkin = u"ERREUR : Impossible de charger le skin sélectionné";

// Registry access.
inline constexpr QStringView sRegKeyNotExists = u"Cette clef de registre n'existe pas";
inline constexpr QStringView sPrivOpenToken = u"ERREUR : Impossible d'ouvrir les droits.";
inline constexpr QStringView sPrivLookup = u"ERREUR : Impossible de trouver la valeur du privilège SE_BACKUP_NAME.";
// One %s, between quotes: the error given for the failed change.
inline constexpr QStringView sPrivAdjust = u"ERREUR : Impossible de modifier le privilège, erreur \"%s\"";
// Breaks its line with CR LF, as the other multi-line texts here do, except sRegUsage, which uses
// LF alone.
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
// One %s after the colon, the folder; the progress lines sSaveFolder and sSaveKey have the same
// shape.
inline constexpr QStringView sCheckFolder = u"Vérification dossier : %s";
// %0s and %1d have no colon, so Format reads 0 and 1 as minimum widths, not as argument numbers.
// The arguments still come in order, the folder and then the file count, as in {"Docs", 70000},
// and a width of 0 or 1 never pads. The three quoted button names must stay the same as
// sAnswerRetry, sAnswerIgnore and sAnswerAbort.
inline constexpr QStringView sTooManyFiles =
    u"Le dossier \"%0s\" contient trop de fichiers (actuellement: %1d fichiers),\r\nla limite est de 65500. "
    u"Veuillez enlever des fichiers et cliquer sur \"Réessayer\"\r\nou cliquer sur \"Ignorer\" pour sauter ce "
    u"dossier et continuer la sauvegarde\r\nou cliquer sur \"Abandonner\" pour annuler la sauvegarde";
inline constexpr QStringView sAnswerYes = u"Oui";
inline constexpr QStringView sAnswerNo = u"Non";
inline constexpr QStringView sSaveFolder = u"Sauvegarde dossier : %s";
// Two %s: the file between quotes, then a reason in parentheses, the shape the lower-case sReason
// texts further down are written for.
inline constexpr QStringView sFileNotSaved = u"ERREUR : Impossible de sauvegarder le fichier \"%s\" (%s)";
inline constexpr QStringView sSaveFolderError = u"ERREUR : Impossible de sauvegarder le dossier \"%s\"";
inline constexpr QStringView sSaveKey = u"Sauvegarde clefs : %s";
inline constexpr QStringView sSaveKeyError = u"ERREUR : Impossible de sauvegarder la clef de registre \"%s\"";
inline constexpr QStringView sFinalizeSave = u"Finalisation sauvegarde";
// One %s after "en", the time taken, passed as text; sRestoreDone, sUndoDone and the closing
// sVerify lines take it the same way.
inline constexpr QStringView sSaveDone = u"Sauvegarde terminé en %s";
inline constexpr QStringView sSaveErrors =
    u"Des erreurs sont survenus durant la sauvegarde, regarder la fenêtre de log.";
inline constexpr QStringView sSaveCancelled = u"Sauvegarde annulée";
// Two %s: the name between quotes, then a reason; the lower-case texts just after it, which carry
// no placeholder, are worded to fill that second place.
inline constexpr QStringView sBadSaveName =
    u"ERREUR : Le nom de sauvegarde \"%s\" ne peut pas servir de nom de fichier (%s)";
inline constexpr QStringView sNameEmpty = u"nom vide";
// Apart from /, what this text and sNameBadStart name are the characters IniStore::parse treats
// apart. It splits a line at its first =, takes a line starting with [ and ending with ] for a
// section header, skips a line starting with ;, and splits lines at line breaks.
inline constexpr QStringView sNameBadCharacter = u"il contient « / », « = » ou un saut de ligne";
inline constexpr QStringView sNameBadStart = u"il commence par « [ » ou « ; »";
// IniStore::storable refuses any text holding CR or LF, the case this reason and
// sDirCannotBeListed speak of.
inline constexpr QStringView sLineBreakInPath = u"un saut de ligne dans le chemin ne peut pas être enregistré";
inline constexpr QStringView sEmptyFolder = u"aucun fichier";
inline constexpr QStringView sKeyMissing = u"clef introuvable";
inline constexpr QStringView sDestinationLeftOut = u"Dossier de destination laissé hors de l'archive : %s";
inline constexpr QStringView sLeftoverRemoved = u"Fichier laissé par une sauvegarde interrompue effacé : %s";
// Two %s: the folder between quotes, then the reason in parentheses; sCannotWriteDescriptor below
// has the same shape.
inline constexpr QStringView sCannotReserveName =
    u"ERREUR : Impossible de réserver le nom de la sauvegarde dans \"%s\" (%s)";
inline constexpr QStringView sCannotWriteDescriptor =
    u"ERREUR : Impossible d'écrire le fichier de la sauvegarde \"%s\" (%s)";
inline constexpr QStringView sFolderMissing = u"Dossier absent, non sauvegardé : %s";
// Taking unchanged files from the previous save of a folder.
inline constexpr QStringView sReuseArchive = u"Les fichiers inchangés seront repris de l'archive précédente : %s";
// %d goes through QVariant::toLongLong, so an int or a numeric string both give the count.
// sReusedFilesOne, with no placeholder, holds the singular wording for one file.
inline constexpr QStringView sReusedFiles = u"%d fichiers repris de la sauvegarde précédente";
inline constexpr QStringView sReusedFilesOne = u"1 fichier repris de la sauvegarde précédente";
// Two %s: the file, then a reason such as the sReuse texts near the end. sReuseUnreadable holds a
// %s of its own, so it is formatted first and the result passed in.
inline constexpr QStringView sFileNotReused =
    u"Fichier \"%s\" relu sur le disque : sa copie dans la sauvegarde précédente n'a pas servi (%s)";
inline constexpr QStringView sReuseArchiveUnused =
    u"Sauvegarde précédente \"%s\" inutilisable, tous les fichiers sont relus sur le disque (%s)";
// Two %s: the key file between quotes, then a reason in parentheses, which the lower-case
// sReuseKey texts below are worded for.
inline constexpr QStringView sReuseKeyUnusable =
    u"Clé des sauvegardes \"%s\" inutilisable (%s) : aucun fichier ne sera repris d'une sauvegarde précédente";
inline constexpr QStringView sReuseKeyRenewed =
    u"Clé des sauvegardes \"%s\" remplacée (%s) : les fichiers des sauvegardes précédentes seront relus sur le disque";
// Why the key of the saves was refused or replaced.
inline constexpr QStringView sReuseKeyNotRegular = u"pas un fichier ordinaire";
inline constexpr QStringView sReuseKeyNotOwned = u"n'appartient pas à l'utilisateur";
inline constexpr QStringView sReuseKeyBadMode = u"droits autres que 0600";
inline constexpr QStringView sReuseKeyBadSize = u"taille incorrecte";
inline constexpr QStringView sReuseKeyMissing = u"clé absente";

// Restoring a save.
inline constexpr QStringView sAskRestore = u"Êtes-vous sûr de vouloir restaurer la sauvegarde \"%0s\" du %1s à %2s ?";
inline constexpr QStringView sFileNotFound = u"Ce fichier \"%s\" est introuvable";
inline constexpr QStringView sRestoreStart = u"Démarrage de la restauration";
inline constexpr QStringView sLoadSaveInfo = u"Chargement information de sauvegarde";
inline constexpr QStringView sLoadUnzipModule = u"Chargement du module de décompression";
inline constexpr QStringView sRestoreDone = u"Restauration terminé en %s";
inline constexpr QStringView sRestoreErrors =
    u"Des erreurs sont survenus durant la restauration, regarder la fenêtre de log.";
// %0:s and %1:s pick their arguments by number: with {"Docs", "a.zip"} the folder goes in the
// first quotes and the archive in the second. Swapping the digits in the text would swap them
// without touching any caller. The colon is what makes a digit an index; without it, as in
// sTooManyFiles, the digit is a width.
inline constexpr QStringView sCannotCreateRestoreFolder =
    u"ERREUR : Impossible de créer le dossier \"%0:s\"\r\npour restaurer le zip \"%1:s\"";
inline constexpr QStringView sRestoreFolder = u"Restauration dossier : %s";
// One %s, the archive, on the second line after the CR LF.
inline constexpr QStringView sUnzipError = u"Il y a eu une ou plusieurs erreurs lors de la\r\ndécompression de \"%s\"";
inline constexpr QStringView sDeleting = u"Effacement de : %s";
inline constexpr QStringView sCannotOverwriteFile = u"ERREUR : Impossible d'écraser le fichier \"%s\"";
inline constexpr QStringView sFileNotRestored = u"ERREUR : Impossible de restaurer le fichier \"%s\" (%s)";
// Two %s: the item between quotes, then, after the colon, a reason such as
// sReasonTrashNotSupported or sReasonTrashRefused.
inline constexpr QStringView sCannotTrash = u"Impossible de placer \"%s\" dans la corbeille : %s";
// A lower-case reason with no placeholder, like sCannotKeepKeyCopy and the other short reasons of
// this group.
inline constexpr QStringView sRelativeFolder = u"chemin relatif refusé";
inline constexpr QStringView sHoldsTheSave =
    u"Le dossier \"%s\" contient la sauvegarde restaurée : ce qui mène à elle n'est pas vidé";
inline constexpr QStringView sOldContentsBack = u"Le contenu précédent de \"%s\" a été remis en place";
inline constexpr QStringView sOldContentsKept = u"ERREUR : Le contenu précédent du dossier est resté dans \"%s\"";
// One %s, between quotes; similar refusals are worded separately in sVerifyBadItem,
// sVerifyRefusedEntry and sContentsRefused.
inline constexpr QStringView sBadItemName =
    u"ERREUR : Entrée de sauvegarde refusée : \"%s\" (hors du dossier de la sauvegarde)";
inline constexpr QStringView sCannotKeepKeyCopy = u"impossible d'en garder une copie";
inline constexpr QStringView sKeyPutBack = u"La clef de registre \"%s\" a été remise dans son état précédent";
// Two %s: the key, then the file its copy is kept in. The parenthesis names the registry tool's
// IMPORT command, listed in sRegUsage, so the two must agree.
inline constexpr QStringView sKeyCopyKept =
    u"ERREUR : La clef de registre \"%s\" n'a pas pu être remise dans son état précédent : sa copie est gardée "
    u"dans \"%s\" (kalpenor-reg IMPORT la remet)";
// sDeletingKey, sRestoreKey and sRestoreKeyError take the key as their one %s.
inline constexpr QStringView sDeletingKey = u"Effacement clef : %s";
inline constexpr QStringView sRestoreKey = u"Restauration clef : %s";
inline constexpr QStringView sRestoreKeyError = u"ERREUR : Impossible de restaurer la clef de registre \"%s\"";

// Restoring a selection of a save.
inline constexpr QStringView sSelectionStart = u"Démarrage de la restauration de la sélection de la sauvegarde \"%s\"";
// Two %s in guillemets, the item then the save; sCliNotInSave at the end has the same words as a
// separate constant.
inline constexpr QStringView sSelectionNotInSave = u"« %s » n'est pas dans la sauvegarde « %s »";
inline constexpr QStringView sSelectionUnreadable = u"« %s » ne peut pas être lu dans la sauvegarde : %s";
inline constexpr QStringView sSelectionKeysNotToFolder =
    u"« %s » est une clef ou une valeur : elle ne peut être restaurée que dans le registre, pas dans un dossier";
inline constexpr QStringView sSelectionNoClean =
    u"une sélection est restaurée sans rien effacer : les options de vidage ne s'y appliquent pas";
// One %s, the file; a CR LF puts the question on its own line, as in the two texts that follow.
inline constexpr QStringView sSelectionFileExists =
    u"Le fichier \"%s\" existe déjà.\r\nLe remplacer par celui de la sauvegarde ?";
inline constexpr QStringView sSelectionKeyExists =
    u"La clef de registre \"%s\" existe déjà.\r\nY importer celle de la sauvegarde ?";
// Three %s in order: the value, its data now in parentheses, then the save's data in parentheses.
inline constexpr QStringView sSelectionValueExists =
    u"La valeur \"%s\" existe déjà (%s).\r\nLa remplacer par celle de la sauvegarde (%s) ?";
// This text and the three after it each take one %s after the colon, the item's path.
inline constexpr QStringView sSelectionKept = u"Conservé tel quel : %s";
inline constexpr QStringView sSelectionSame = u"Identique à la sauvegarde : %s";
inline constexpr QStringView sRestoreValue = u"Restauration valeur : %s";
inline constexpr QStringView sRestoreFile = u"Restauration fichier : %s";
// Holds the --to and --only switches word for word, so a renamed switch must be renamed here too.
inline constexpr QStringView sCliToWithoutOnly = u"--to demande un dossier, et ne vaut qu'avec --only";
inline constexpr QStringView sSelectionCancelled = u"Restauration de la sélection annulée, rien n'a changé";

// The safety copy a restore keeps first, and taking a restore back.
inline constexpr QStringView sSafetyCopyStart = u"Copie de sécurité de ce que la restauration va changer";
// Quotes sUndoMenu word for word between its double quotes, so the two change together.
inline constexpr QStringView sSafetyCopyDone =
    u"Copie de sécurité gardée : \"Annuler la dernière restauration\" remettra tout comme avant";
// This text, sSafetyCopyCannotKeep, sSafetyCopyCannotKeepKey and sCannotReadFolder carry a %s of
// their own and end without a stop. They are worded to be formatted first, with the result filling
// the %s after the colon of sRestoreNotStarted.
inline constexpr QStringView sSafetyCopyCannotWrite = u"impossible d'écrire la copie de sécurité dans \"%s\"";
inline constexpr QStringView sSafetyCopyCannotKeep = u"impossible de garder une copie de \"%s\"";
inline constexpr QStringView sSafetyCopyCannotKeepKey = u"impossible de garder une copie de la clef \"%s\"";
inline constexpr QStringView sSafetyCopyNoAfter =
    u"ERREUR : L'état laissé par la restauration n'a pas pu être noté dans la copie de sécurité";
// A reason with its own %s, the folder, for the place after a colon in another text.
inline constexpr QStringView sCannotReadFolder = u"impossible de lire le dossier \"%s\"";
inline constexpr QStringView sRestoreNotStarted = u"ERREUR : La restauration n'a pas commencé, rien n'a changé : %s";
// The menu entry's text; sSafetyCopyDone repeats it between quotes.
inline constexpr QStringView sUndoMenu = u"Annuler la dernière restauration";
inline constexpr QStringView sUndoMenuHint =
    u"Remet les dossiers et les clefs tels qu'ils étaient avant la dernière restauration";
inline constexpr QStringView sUndoNothing = u"Aucune restauration à annuler";
// Two %s, the save's name then its date; the result reads as the %s of sUndoAsk and of sUndoStart.
inline constexpr QStringView sUndoWhat = u"la restauration de la sauvegarde \"%s\" du %s";
// One %s right after "Annuler", then "?" and a CR LF before the explanation.
inline constexpr QStringView sUndoAsk =
    u"Annuler %s ?\r\nLes dossiers et les clefs qu'elle a changés redeviendront tels qu'ils étaient avant elle ; "
    u"les fichiers qu'elle a créés iront dans la corbeille.";
inline constexpr QStringView sUndoStart = u"Démarrage de l'annulation de %s";
inline constexpr QStringView sUndoStaging = u"Préparation de l'annulation";
inline constexpr QStringView sUndoPutting = u"Remise en place";
// Like sUndoCopyIncomplete, a lower-case reason with its own %s, worded for the %s after the colon
// of sUndoFailed.
inline constexpr QStringView sUndoCannotStage = u"impossible de préparer la remise de \"%s\"";
inline constexpr QStringView sUndoCopyIncomplete = u"la copie de sécurité est incomplète (\"%s\" manque)";
inline constexpr QStringView sUndoFailed =
    u"ERREUR : L'annulation n'a pas pu se faire, rien n'a changé depuis la restauration : %s";
inline constexpr QStringView sUndoCancelled = u"Annulation interrompue : rien n'a changé depuis la restauration";
// This text and the four after it each take one %s after the colon, the folder, key or item
// concerned.
inline constexpr QStringView sUndoFolderBack = u"Dossier remis comme avant la restauration : %s";
inline constexpr QStringView sUndoKeyBack = u"Clef remise comme avant la restauration : %s";
inline constexpr QStringView sUndoCreatedTrashed = u"Créé par la restauration, mis à la corbeille : %s";
inline constexpr QStringView sUndoChangedTrashed = u"Modifié depuis la restauration, mis à la corbeille : %s";
inline constexpr QStringView sUndoKeyChangedTrashed =
    u"Clef modifiée depuis la restauration : son état est mis à la corbeille (fichier .reg) : %s";
// Two %s: the item that could not be trashed, then where it was kept.
inline constexpr QStringView sUndoKeptAside =
    u"ERREUR : \"%s\" n'a pas pu aller à la corbeille, il est gardé dans \"%s\"";
// One %s after "en", the time taken, then the fixed rest of the sentence.
inline constexpr QStringView sUndoDone = u"Annulation terminée en %s : tout est revenu comme avant la restauration";
inline constexpr QStringView sUndoDoneWithErrors =
    u"Des erreurs sont survenues durant l'annulation, regarder la fenêtre de log.";
// A lower-case reason with one %s, the copy, between quotes.
inline constexpr QStringView sUndoCannotMarkCopy = u"impossible de marquer comme utilisée la copie de sécurité \"%s\"";
inline constexpr QStringView sUndoCopyNotRemoved =
    u"ERREUR : La copie de sécurité \"%s\" n'a pas pu être supprimée ; elle ne sera plus proposée";
// This text and sUndoWritableByOthers are lower-case reasons with one %s each, a path between
// quotes.
inline constexpr QStringView sUndoNotOwned = u"\"%s\" n'appartient pas à l'utilisateur qui annule";
inline constexpr QStringView sUndoWritableByOthers = u"d'autres utilisateurs peuvent écrire dans \"%s\"";
inline constexpr QStringView sUndoCreatedKept =
    u"Dossier créé par la restauration gardé, avec ce qui y a été mis depuis : %s";
inline constexpr QStringView sUndoCopyRefused = u"la copie de sécurité est refusée : \"%s\" n'y est pas à sa place";
inline constexpr QStringView sRestoreBusy =
    u"une autre restauration ou annulation est en cours : attendez qu'elle se termine";
inline constexpr QStringView sRestoreLockCannotOpen = u"impossible de créer le verrou \"%s\"";
// The compiler joins the two literals into one text; its only %s, the folder, is in the second.
inline constexpr QStringView sLeftoverPutBack = u"Remis à leur place : les fichiers qu'une restauration ou une "
                                                u"annulation interrompue avait mis de côté dans \"%s\"";
// One %s after the colon; sLeftoverKept takes its %s between quotes at the start.
inline constexpr QStringView sLeftoverTrashed =
    u"Laissé par une restauration ou une annulation interrompue, mis à la corbeille : %s";
inline constexpr QStringView sLeftoverKept =
    u"ERREUR : \"%s\", laissé par une restauration ou une annulation interrompue, n'a pas pu aller à la corbeille";
inline constexpr QStringView sMountPointKept = u"Point de montage laissé tel quel : %s";
// One %s, the folder that is no longer the restored one.
inline constexpr QStringView sUndoRootReplaced =
    u"\"%s\" n'est plus le dossier restauré (remplacé par un autre ou par un lien) : rien n'y est touché";
// Two %s: the copy in guillemets, then the reason after the colon.
inline constexpr QStringView sUndoCannotReadCopy = u"ERREUR : Impossible de lire la copie de sécurité « %s » : %s";

// Verifying a save.
inline constexpr QStringView sVerifyStart = u"Démarrage de la vérification de la sauvegarde \"%s\"";
// One %s after the colon, here and in sVerifyExport: the archive or key being checked.
inline constexpr QStringView sVerifyArchive = u"Vérification archive : %s";
inline constexpr QStringView sVerifyExport = u"Vérification clef : %s";
// A fault: the save, its file (descriptor, archive or export), then the entry or key, and why.
inline constexpr QStringView sVerifyEntryFault = u"ERREUR : sauvegarde \"%s\", %s : %s : %s";
// Three %s in sVerifyEntryFault's order without the entry: the save, the file, then the reason.
// The lower-case sVerify texts after it are such reasons.
inline constexpr QStringView sVerifyFileFault = u"ERREUR : sauvegarde \"%s\", %s : %s";
inline constexpr QStringView sVerifyCrc = u"données endommagées (CRC)";
inline constexpr QStringView sVerifyBadData = u"données endommagées (décompression)";
inline constexpr QStringView sVerifyBadSize = u"données endommagées (taille)";
inline constexpr QStringView sVerifyUnreadable = u"données illisibles";
inline constexpr QStringView sVerifyUnsupported = u"entrée chiffrée ou méthode de compression inconnue";
inline constexpr QStringView sVerifyNoName = u"le nom de la sauvegarde manque";
inline constexpr QStringView sVerifyNoDate = u"la date de la sauvegarde manque";
inline constexpr QStringView sVerifyBadItem = u"entrée refusée (hors du dossier de la sauvegarde)";
inline constexpr QStringView sVerifyNoKeyPath = u"clef de registre absente ou incorrecte";
// One %s, the save's name between quotes.
inline constexpr QStringView sVerifyNothing = u"La sauvegarde \"%s\" ne contient rien à vérifier";
inline constexpr QStringView sVerifyWhole = u"Vérification terminée en %s : la sauvegarde est intacte.";
// %s first, the time as text, then %d: {"3 s", 4} gives "... en 3 s : les 4 sauvegardes ...".
// Format converts the %d argument with toLongLong, so the string "4" also gives 4, while text with
// no number gives 0.
inline constexpr QStringView sVerifyAllWhole = u"Vérification terminée en %s : les %d sauvegardes sont intactes.";
inline constexpr QStringView sVerifyDamaged =
    u"Vérification terminée en %s : la sauvegarde est endommagée, regarder la fenêtre de log.";
inline constexpr QStringView sVerifyAllDamaged =
    u"Vérification terminée en %s : au moins une sauvegarde est endommagée, regarder la fenêtre de log.";
inline constexpr QStringView sVerifyRefusedEntry =
    u"entrée que la restauration refuse (chemin absolu ou qui sort du dossier restauré)";
inline constexpr QStringView sVerifyBadHeader = u"en-tête local endommagé (il ne dit pas ce que dit le répertoire)";
// A reason with its own %s, the other entry's name, so it is formatted before it fills the reason
// place of sVerifyEntryFault.
inline constexpr QStringView sVerifyOverlap = u"ses données chevauchent celles de l'entrée « %s »";

// The update check.
inline constexpr QStringView sUpdateAlreadyRunning = u"Une vérification est déjà en cours, merci de patienter.";
// One %s, the new version, set between "( Version: " and " )" with blanks inside the parentheses;
// a CR LF puts the question on the next line.
inline constexpr QStringView sUpdateAvailable =
    u"Une nouvelle version de Kalpenor est disponible ! ( Version: %s )\r\nVoulez-vous mettre à jour maintenant ?";
inline constexpr QStringView sUpdateUpToDate = u"Votre version est à jour !";
inline constexpr QStringView sNoUpdateService =
    u"Aucun service de mise à jour n'est configuré pour cette version de Kalpenor.";
// Two %s: the version the update service offers, then the installed one; the compiler joins the
// two literals into one text.
inline constexpr QStringView sUpdateNotNewer =
    u"Le service de mise à jour propose la version %s, qui n'est pas plus récente que la version installée %s : "
    u"rien n'est proposé.";

// The save list and deleting saves.
inline constexpr QStringView sFolderNotExists = u"Le dossier \"%s\" n'existe pas";
inline constexpr QStringView sNoSaveInFolder = u"Ce dossier contient aucune sauvegarde";
// %0s, %1s and %2s have no colon, so the digits are widths and the arguments come in order: name,
// date, time. A width pads only a shorter value, on the left: a time of "9" would show as " 9"
// under %2s, while "09:30" is left as it is. The text ends with "? " and a blank.
inline constexpr QStringView sAskDeleteSave = u"Êtes-vous sûr de vouloir effacer la sauvegarde \"%0s\" du %1s à %2s? ";
// Two %s in guillemets: the save asked for, then the folder searched.
inline constexpr QStringView sCliNoSuchSave = u"aucune sauvegarde « %s » dans le dossier « %s »";
inline constexpr QStringView sCliOutputFailed = u"la sortie standard n'a pas pu être écrite";
inline constexpr QStringView sCannotDeleteFile = u"ERREUR : Impossible d'effacer le fichier \"%s\"";
// Keeping the newest saves of a name, and one save at a time into a folder.
inline constexpr QStringView sPrunedSave =
    u"Sauvegarde \"%s\" du %s %s effacée : seules les %d dernières de ce nom sont conservées";
// Three %s, the same as the first three of sPrunedSave (name, date, time), without its %d count:
// the wording for keeping one save.
inline constexpr QStringView sPrunedSaveOne =
    u"Sauvegarde \"%s\" du %s %s effacée : seule la dernière de ce nom est conservée";
inline constexpr QStringView sDestinationBusy = u"ERREUR : Une sauvegarde est déjà en cours dans « %s »";
// The N is a plain letter, not a placeholder: Format only reads what follows a %.
inline constexpr QStringView sKeepSavesLabel = u"Conserver les N dernières sauvegardes de même nom :";
// The 0 in parentheses is plain text, not a width, since no % comes before it.
inline constexpr QStringView sKeepSavesHint =
    u"Après une sauvegarde sans erreur, les plus anciennes de même nom vont à la corbeille (0 : toutes conservées)";
inline constexpr QStringView sAskDeleteAllSaves = u"Êtes-vous sûrs de vouloir effacer toutes les sauvegardes ?";
inline constexpr QStringView sLeftNotOfSave = u"« %s » laissé : ne fait pas partie de la sauvegarde";
// One %s after the colon for every missing folder at once, so a list must be joined into one text
// before it is passed.
inline constexpr QStringView sPruneSkippedMissing =
    u"Aucune ancienne sauvegarde effacée : dossier(s) absent(s) de cette sauvegarde : %s";

// Main window.
inline constexpr QStringView sMainCaption = u"Kalpenor";
// The three tab captions begin with two blanks that are part of the text; sScheduleOverdue refers
// to the options tab by the bare word Options.
inline constexpr QStringView sTabSave = u"  Sauvegarder";
inline constexpr QStringView sTabRestore = u"  Restaurer";
inline constexpr QStringView sTabSettings = u"  Options";
inline constexpr QStringView sDefaultSaveFolder = u"Sauvegardes";
inline constexpr QStringView sDirToSave = u"Dossiers à sauvegarder :";
inline constexpr QStringView sKeyToSave = u"Clefs de registre à sauvegarder :";
inline constexpr QStringView sDestinationLabel = u"Emplacement de la sauvegarde :";
inline constexpr QStringView sSelectDestinationHint =
    u"Permet de sélectionner l'emplacement ou seront créés les sauvegardes";
inline constexpr QStringView sNameForSaveLabel = u"Nom de la sauvegarde :";
inline constexpr QStringView sNameForSaveHint =
    u"Permet de spécifier un nom qui sera ajouté à la sauvegarde afin de l'identifier plus facilement";
inline constexpr QStringView sMakeSave = u"Créer la sauvegarde";
inline constexpr QStringView sMakeSaveHint =
    u"En cliquant ici vous lancerez la sauvegarde des éléments contenus dans les listes ci-dessus";
inline constexpr QStringView sWhereSave = u"Emplacement contenant une ou plusieurs sauvegardes :";
inline constexpr QStringView sSelectWhereSaveHint =
    u"Permet de sélectionner un dossier contenant des sauvegardes créées avec ce logiciel";
inline constexpr QStringView sListSave = u"Liste des sauvegardes trouvées :";
inline constexpr QStringView sSaveRefreshHint = u"Rafraîchir la liste des sauvegardes";
inline constexpr QStringView sDelSaveSelectedHint = u"Effacer la sauvegarde sélectionnée";
inline constexpr QStringView sDelAllSaveHint = u"Effacer toutes les sauvegardes";
inline constexpr QStringView sSettingsRestore = u"Options diverses :";
// From here to sEraseKeyOnRestoreHint, each option label is followed by its hint, named the same
// with Hint added; none holds a placeholder.
inline constexpr QStringView sCleanDirBeforeRestore = u"Vider les dossiers de destination avant la restauration";
inline constexpr QStringView sCleanDirBeforeRestoreHint =
    u"Si coché cela permet d'avoir des dossiers identiques à la sauvegarde";
inline constexpr QStringView sEraseFileOnRestore = u"Écraser les fichiers existants lors de la restauration";
inline constexpr QStringView sEraseFileOnRestoreHint =
    u"Si coché les fichiers sur votre ordinateur seront automatiquement écrasés";
inline constexpr QStringView sCleanKeyBeforeRestore =
    u"Vider les clefs de registre de destination avant la restauration";
inline constexpr QStringView sCleanKeyBeforeRestoreHint =
    u"Si coché cela permet d'avoir des clés de registre identique à la sauvegarde";
inline constexpr QStringView sEraseKeyOnRestore = u"Écraser les clefs de registre existantes lors de la restauration";
inline constexpr QStringView sEraseKeyOnRestoreHint =
    u"Si coché les clés et leur contenu seront écrasés automatiquement";
inline constexpr QStringView sRestoreSave = u"Restaurer la sauvegarde sélectionnée";
inline constexpr QStringView sRestoreSaveHint =
    u"En cliquant ici vous lancerez la restauration de la sauvegarde sélectionnée dans la liste ci-dessus";
inline constexpr QStringView sPreviewRestore = u"Aperçu";
inline constexpr QStringView sPreviewRestoreHint = u"Montre tout ce que la restauration de la sauvegarde sélectionnée "
                                                   u"changerait, avec les options cochées, sans rien changer";
inline constexpr QStringView sPreviewCaption = u"Aperçu de la restauration";
inline constexpr QStringView sPreviewColumnPath = u"Élément";
inline constexpr QStringView sPreviewColumnChange = u"Changement";
inline constexpr QStringView sPreviewColumnDetail = u"Détail";
inline constexpr QStringView sPreviewAll = u"Tous les changements";
// sPreviewCreated to sPreviewRefused name the five kinds of change in the same order as the five
// %d of sPreviewCounts; sPreviewFolderChanged, after them, has no count there.
inline constexpr QStringView sPreviewCreated = u"Créé";
inline constexpr QStringView sPreviewOverwritten = u"Remplacé";
inline constexpr QStringView sPreviewSkipped = u"Gardé tel quel";
inline constexpr QStringView sPreviewRemoved = u"Supprimé";
inline constexpr QStringView sPreviewRefused = u"Refusé";
inline constexpr QStringView sPreviewFolderChanged = u"Droits ou date modifiés";
// Five %d in order: created, replaced, kept, removed, refused. {3, 1, 0, 2, 0} gives "3 créé(s), 1
// remplacé(s), 0 gardé(s) tel(s) quel(s), 2 supprimé(s), 0 refusé(s)". The (s) is plain text,
// shown for every count.
inline constexpr QStringView sPreviewCounts =
    u"%d créé(s), %d remplacé(s), %d gardé(s) tel(s) quel(s), %d supprimé(s), %d refusé(s)";
inline constexpr QStringView sPreviewNothing = u"Cette restauration ne changerait rien.";
inline constexpr QStringView sPreviewFilter = u"Filtre :";
inline constexpr QStringView sPreviewGoOn = u"Restaurer";
inline constexpr QStringView sPreviewClose = u"Fermer";
// One %d, the number of changes listed.
inline constexpr QStringView sPreviewShown = u"Aperçu de la restauration : %d changement(s)";
inline constexpr QStringView sColumnName = u"Nom";
// Browsing a save.
inline constexpr QStringView sBrowseSave = u"Parcourir la sauvegarde sélectionnée";
inline constexpr QStringView sBrowseSaveHint =
    u"Montre ce que contient la sauvegarde sélectionnée, comparé à ce qui est là maintenant, et en restaure une partie";
// Two %s: the save's name between quotes, then its date.
inline constexpr QStringView sBrowseCaption = u"Sauvegarde \"%s\" du %s";
inline constexpr QStringView sBrowseTreeName = u"Contenu de la sauvegarde";
inline constexpr QStringView sBrowseColumnState = u"État";
inline constexpr QStringView sBrowseColumnSize = u"Taille";
inline constexpr QStringView sBrowseColumnDate = u"Date";
inline constexpr QStringView sBrowseColumnData = u"Données";
inline constexpr QStringView sBrowseOnlyDifferences = u"Seulement les différences";
inline constexpr QStringView sBrowseCompareContent = u"Comparer le contenu";
inline constexpr QStringView sBrowseCompareContentHint =
    u"Lit chaque fichier de même taille pour comparer son contenu, même quand sa date n'a pas changé";
inline constexpr QStringView sBrowseRestoreSelection = u"Restaurer la sélection";
// Ends with three full stops, as sRegistryOther and sCancelling do, while sScheduleMoreErrors and
// sScheduleMoreErrorsJournal use the single ellipsis character.
inline constexpr QStringView sBrowseRestoreTo = u"Restaurer vers...";
inline constexpr QStringView sBrowseRestoreToTitle = u"Choisissez le dossier où restaurer la sélection";
// Three %s: the item in guillemets, then the value in parentheses, then the reason after the
// colon.
inline constexpr QStringView sBrowseUnreadable = u"ERREUR : « %s » ne peut pas être lu dans la sauvegarde (%s) : %s";
// The same word as sBrowseColumnDate, kept as a separate constant.
inline constexpr QStringView sColumnDate = u"Date";
inline constexpr QStringView sColumnTime = u"Heure";
inline constexpr QStringView sColumnIniFile = u"Fichier INI";
inline constexpr QStringView sSaveRefresh = u"Rafraîchir";
inline constexpr QStringView sDelSelectedSave = u"Supprimer sélection";
inline constexpr QStringView sDelSelectedSaveHint = u"Effacer les sauvegardes sélectionnées";
inline constexpr QStringView sDelAllSave = u"Tout supprimer";
inline constexpr QStringView sVerifySave = u"Vérifier la sauvegarde sélectionnée";
inline constexpr QStringView sVerifySaveHint =
    u"Relit chaque archive et chaque clef de la sauvegarde sélectionnée, sans rien changer, et dit si elle est intacte";
inline constexpr QStringView sPleaseWait = u"Merci de patienter";
inline constexpr QStringView sTotalProgress = u"Progression total :";
inline constexpr QStringView sCancel = u"Annuler";
inline constexpr QStringView sCancelling = u"Annulation en cours...";
// Two CR LF breaks split it into three lines; the blank before the first break and the lower-case
// start of the last line are part of the text.
inline constexpr QStringView sAskCancelRestore =
    u"Êtes-vous sûrs de vouloir annuler la restauration ? \r\nLes dossiers déjà effacés et/ou restaurés ne "
    u"reviendront pas à leur état initial.\r\ncela est fortement déconseillé.";
inline constexpr QStringView sAskCancelSave = u"Êtes-vous sûrs de vouloir annuler la sauvegarde ?";
inline constexpr QStringView sSelectWhereSaveTitle = u"Choisissez un dossier ou il y a des sauvegardes";
inline constexpr QStringView sSelectDestinationTitle = u"Ou enregistrer vos sauvegardes";
inline constexpr QStringView sSettingsSave = u"Réglages sauvegarde";
inline constexpr QStringView sCompressLevelLabel = u"Niveau de compression des archives .zip de dossier:";
// The hint states the ends of the level range, 9 and 0, as plain text; Format leaves these digits
// alone, since no % comes before them.
inline constexpr QStringView sCompressLevelHint =
    u"9 est le maximum et donc le plus lent, à 0 aucune compression n'est effectuée";
inline constexpr QStringView sRecompressAll = u"Toujours tout recompresser";
inline constexpr QStringView sRecompressAllHint =
    u"Sinon, les fichiers inchangés depuis la sauvegarde précédente du dossier sont repris tels quels de son archive";
inline constexpr QStringView sDivers = u"Divers";
inline constexpr QStringView sUseCorbeille =
    u"Ne pas effacer directement, envoyer les fichiers effacés dans la corbeille";
inline constexpr QStringView sUseCorbeilleHint =
    u"lorsque vous effacer des sauvegardes ou vider les dossier avant restauration";
inline constexpr QStringView sSkinGroup = u"Apparence";
inline constexpr QStringView sSkinLabel = u"Skins disponibles :";
// sSkinNames, just below, is an array whose six entries are fixed by its initializer: the system's
// look at index 0, then the five skins. Any index into it must stay below std::size(sSkinNames).
inline constexpr QStringView sSkinSelectedHint = u"Sélectionner un skin dans la liste pour l'appliquer automatiquement";
// The options tab's list of looks, in order: the system's look, then the five skins.
inline constexpr QStringView sSkinNames[] = {u"Normal", u"iTunes", u"MSN", u"Green purple", u"Vista", u"Office 2003"};
inline constexpr QStringView sUpdateProgram = u"Mise à jour programme";
inline constexpr QStringView sCheckUpdateAtStart = u"Vérifier lors du démarrage du programme";
inline constexpr QStringView sCheckUpdateAtStartHint =
    u"Automatiquement à chaque lancement le programme vérifiera sur Internet l'existence de mise à jour";
inline constexpr QStringView sCheckUpdateNow = u"Vérifier maintenant";
inline constexpr QStringView sCheckUpdateNowHint = u"Permet de vérifier s'il existe une mise à jour via Internet";
// The about block: thanks to the libraries the program is built on, and the project's page.
inline constexpr QStringView sCreditQt = u"Interface réalisée avec Qt, merci à ses développeurs";
// The credit lines name the libraries as plain text, with no placeholder.
inline constexpr QStringView sCreditLibzip = u"Archives .zip écrites et lues par libzip, merci à ses auteurs";
inline constexpr QStringView sCreditLibdeflate = u"Compression rapide grâce à libdeflate, merci à son auteur";
inline constexpr QStringView sCreditZlib = u"Et merci à zlib, la compression Deflate de tous les jours";
// Only the label of the link is held here; its target is not part of this table.
inline constexpr QStringView sProjectLink = u"Site du projet";
// The registry whose keys are saved and restored: Kalpenor's own, or a Wine prefix's.
inline constexpr QStringView sRegistryGroup = u"Registre";
inline constexpr QStringView sRegistryLabel = u"Registre des clefs :";
inline constexpr QStringView sRegistryHint =
    u"Sélectionner le registre dont les clefs seront sauvegardées et restaurées : celui de Kalpenor ou celui d'un "
    u"préfixe Wine utilisé par vos programmes Windows (Wine, Steam, Bottles, Lutris)";
inline constexpr QStringView sRegistryOwn = u"Registre de Kalpenor";
inline constexpr QStringView sRegistryOther = u"Autre préfixe Wine...";
// %s followed by " (introuvable)": {"X"} gives "X (introuvable)".
inline constexpr QStringView sRegistryMissing = u"%s (introuvable)";
inline constexpr QStringView sSelectPrefixTitle = u"Choisissez le dossier d'un préfixe Wine";
// Names the three files system.reg, user.reg and userdef.reg, as sPrefixRefused and
// sRestoreRegistryMissing also do, so the three texts change together.
inline constexpr QStringView sNotAPrefix =
    u"Ce dossier n'est pas un préfixe Wine : il ne contient pas les fichiers system.reg, user.reg et userdef.reg";
// One %s, the folder between quotes, with the three file names of sNotAPrefix inside the
// parentheses.
inline constexpr QStringView sPrefixRefused = u"Préfixe Wine refusé : \"%s\" (pas de fichiers system.reg, user.reg et "
                                              u"userdef.reg)";
inline constexpr QStringView sRegistryInUse = u"Registre des clefs utilisé : %s";
// Two %s: the registry's name, then its folder between quotes; sRegistryInUse above has the name
// alone.
inline constexpr QStringView sPrefixInUse = u"Registre des clefs utilisé : %s, dossier \"%s\"";
// Folder and key lists of the save tab.
inline constexpr QStringView sDirForSaveHint = u"Liste des dossiers qui seront sauvegardés";
inline constexpr QStringView sKeyForSaveHint = u"Liste des clés de registres qui seront sauvegardés";
inline constexpr QStringView sSelectDirForSaveHint = u"Permet de sélectionner un dossier à sauvegarder";
inline constexpr QStringView sSelectDirForSaveTitle = u"Choisissez un dossier à sauvegarder";
inline constexpr QStringView sReplace = u"Remplacer";
inline constexpr QStringView sAdd = u"Ajouter";
inline constexpr QStringView sDelete = u"Supprimer";
inline constexpr QStringView sDelDirDoesntExist = u"Suppr. dossiers incorrects";
inline constexpr QStringView sDelKeyDoesntExist = u"Suppr. clefs incorrectes";
inline constexpr QStringView sReplaceDirHint =
    u"Remplace la ligne sélectionnée dans la liste par le dossier contenu dans la case ci-dessus";
inline constexpr QStringView sAddDirHint = u"Ajoute dans la liste le dossier contenu dans la case ci-dessus";
inline constexpr QStringView sDelItemHint = u"Supprime de la liste la ligne sélectionnée";
inline constexpr QStringView sDelDirDoesntExistHint =
    u"Cela supprime automatiquement de la liste les dossiers qui n'existe pas";
inline constexpr QStringView sReplaceKeyHint =
    u"Remplace la lignée sélectionnée dans la liste par la clé de registre contenu dans la case ci-dessus";
inline constexpr QStringView sAddKeyHint = u"Ajoute dans la liste la clé de registre contenu dans la case ci-dessus";
inline constexpr QStringView sDelKeyDoesntExistHint =
    u"Cela supprime automatiquement de la liste les clés de registre qui n'existe pas";
// Names for screen readers of the picture buttons that show no hint.
inline constexpr QStringView sMoveUpName = u"Monter la ligne sélectionnée";
inline constexpr QStringView sMoveDownName = u"Descendre la ligne sélectionnée";
inline constexpr QStringView sDelSelection = u"Enlever sélection";
inline constexpr QStringView sDelAll = u"Tout vider";
inline constexpr QStringView sDirNotExists = u"Ce dossier n'existe pas";
inline constexpr QStringView sDirAlreadyListed = u"Ce dossier est déjà présent dans la liste";
inline constexpr QStringView sKeyAlreadyListed = u"Cette clef est déjà présent dans la liste";
inline constexpr QStringView sDirCannotBeListed =
    u"Ce dossier ne peut pas être ajouté à la liste : son nom contient un saut de ligne, qui ne peut pas être "
    u"enregistré dans les réglages";
// Two %s: the folder between quotes, then the reason in parentheses.
inline constexpr QStringView sDirNotListed = u"Dossier refusé dans la liste : \"%s\" (%s)";

// The settings file.
inline constexpr QStringView sSettingsElsewhere =
    u"Le fichier \"%s\" n'est pas un fichier de réglages : il est laissé tel quel, les réglages sont lus et "
    u"enregistrés dans \"%s\"";
// One %s, the file left as it stands; sSettingsElsewhere, above it, has a second %s for the file
// used instead.
inline constexpr QStringView sSettingsNotKept =
    u"Le fichier \"%s\" n'est pas un fichier de réglages : il est laissé tel quel, les réglages de cette session "
    u"ne seront pas enregistrés";
// %s is the setting's name between quotes, then %d its length in characters.
inline constexpr QStringView sSettingTooLong =
    u"Réglage \"%s\" laissé de côté : %d caractères, plus qu'un chemin ne peut en avoir";

// Registry key picker.
inline constexpr QStringView sSelectRegKeyCaption = u"Rechercher une clef registre";
inline constexpr QStringView sSelectRegKeyLabel = u"Choisissez une clef de registre à sauvegarder";
inline constexpr QStringView sRegTreeRoot = u"Poste de travail";
inline constexpr QStringView sOk = u"Ok";

// The version line: the version text, a blank, this word, then the author.
inline constexpr QStringView sVersionBy = u"par";
// The text starts with a blank. sVersionBy has none at its end, so the two, joined as the comment
// above says, come out one space apart.
inline constexpr QStringView sVersionAuthor = u" Zorvane";

// Log window and program entry.
inline constexpr QStringView sLogCaption = u"Log Kalpenor";

// Registry tool (kalpenor-reg). %s takes the next argument, %d a number.
inline constexpr QStringView sRegSuccess = u"L'opération a réussi.";
inline constexpr QStringView sRegNotFound =
    u"ERREUR : Le système n'a pas trouvé la clé ou la valeur de Registre spécifiée.";
inline constexpr QStringView sRegAccessDenied = u"ERREUR : Accès refusé.";
inline constexpr QStringView sRegInvalidKey = u"ERREUR : Nom de clé non valide.";
// One %s, the reason in parentheses. The lower-case texts of the command-line reasons group below
// are worded for it, and those with a %s of their own, such as sRegMissingParameter, are formatted
// first.
inline constexpr QStringView sRegSyntax = u"ERREUR : Syntaxe incorrecte (%s). Tapez « kalpenor-reg /? » pour l'aide.";
// One %s each, here and in sRegInvalidData: the type name, as listed in sRegUsage.
inline constexpr QStringView sRegInvalidType = u"ERREUR : Type de données non valide : %s.";
inline constexpr QStringView sRegInvalidData = u"ERREUR : Données non valides pour le type %s.";
inline constexpr QStringView sRegCancelled = u"ERREUR : L'opération a été annulée.";
// Puts "ERREUR : " in front of whatever text is passed, which is the whole of the rest of the
// message.
inline constexpr QStringView sRegRegistryFailure = u"ERREUR : %s";
// This text and the next take one %s each, the file in guillemets; sRegCannotExportName takes a
// key name the same way.
inline constexpr QStringView sRegCannotReadFile = u"ERREUR : Impossible d'ouvrir le fichier « %s ».";
inline constexpr QStringView sRegCannotWriteFile = u"ERREUR : Impossible d'écrire le fichier « %s ».";
inline constexpr QStringView sRegCannotExportName =
    u"ERREUR : Le nom de la clé « %s » ne peut pas être écrit dans un fichier .reg.";
inline constexpr QStringView sRegNoSuchKey = u"La clé n'existe pas.";
inline constexpr QStringView sRegOutputFailed = u"ERREUR : La sortie n'a pas pu être écrite.";

// Registry tool: questions, answered on standard input.
inline constexpr QStringView sRegReplaceValue = u"La valeur « %s » existe déjà. Voulez-vous la remplacer (Oui/Non) ?";
// The (Oui/Non) of these prompts spells out sRegYes and sRegNo, so those words and the prompts
// change together. This prompt gives the key without guillemets, while sRegDeleteValue puts its
// value within them.
inline constexpr QStringView sRegDeleteKey = u"Supprimer définitivement la clé de Registre %s (Oui/Non) ?";
inline constexpr QStringView sRegDeleteValue = u"Supprimer la valeur de Registre « %s » (Oui/Non) ?";
inline constexpr QStringView sRegDeleteAllValues = u"Supprimer toutes les valeurs de la clé de Registre %s (Oui/Non) ?";
inline constexpr QStringView sRegReplaceFile = u"Le fichier « %s » existe déjà. Voulez-vous le remplacer (Oui/Non) ?";
inline constexpr QStringView sRegYes = u"Oui";
inline constexpr QStringView sRegNo = u"Non";

// Registry tool: QUERY.
inline constexpr QStringView sRegDefaultValueName = u"(par défaut)";
inline constexpr QStringView sRegValueNotSet = u"(valeur non définie)";
// One %d, the number of matches found.
inline constexpr QStringView sRegEndOfSearch = u"Fin de la recherche : %d correspondance(s) trouvée(s).";

// Registry tool: reasons given for a command line that cannot be used.
inline constexpr QStringView sRegNoOperation = u"opération absente";
// One %s, the operation as typed.
inline constexpr QStringView sRegUnknownOperation = u"opération inconnue %s";
// One %s, the switch, here and in sRegRepeatedSwitch.
inline constexpr QStringView sRegMissingParameter = u"%s attend un paramètre";
inline constexpr QStringView sRegRepeatedSwitch = u"%s donné deux fois";
inline constexpr QStringView sRegWrongArgumentCount = u"nombre d'arguments incorrect";
inline constexpr QStringView sRegExclusiveSwitches = u"/v, /ve et /va s'excluent";
inline constexpr QStringView sRegDataWithoutValue = u"/t, /s et /d demandent /v ou /ve";
inline constexpr QStringView sRegSeparatorNotOneChar = u"/s attend un seul caractère";
inline constexpr QStringView sRegSeparatorOnlyForMulti = u"/s ne s'emploie qu'avec REG_MULTI_SZ";

// Registry tool: reasons given for a .reg file that cannot be read.
inline constexpr QStringView sRegBadHeader = u"en-tête de fichier de Registre absent";
// Lower-case reasons with no placeholder, as are all in this group but sRegUnknownRoot and
// sRegReadOnlyRoot.
inline constexpr QStringView sRegBadText = u"texte mal codé";
inline constexpr QStringView sRegBadKeyLine = u"ligne de clé incorrecte";
// One %s, the root name, here and in sRegReadOnlyRoot.
inline constexpr QStringView sRegUnknownRoot = u"racine inconnue %s";
inline constexpr QStringView sRegReadOnlyRoot = u"aucune clé ne peut être écrite sous %s";
inline constexpr QStringView sRegValueOutsideKey = u"valeur en dehors de toute clé";
inline constexpr QStringView sRegUnterminatedString = u"chaîne non terminée";
inline constexpr QStringView sRegMissingEquals = u"« = » attendu après le nom de la valeur";
inline constexpr QStringView sRegBadData = u"données incorrectes";
inline constexpr QStringView sRegBadHex = u"données hexadécimales incorrectes";
inline constexpr QStringView sRegContinuationAtEnd = u"suite de ligne attendue en fin de fichier";
inline constexpr QStringView sRegUnknownLine = u"ligne non reconnue";
inline constexpr QStringView sRegLineTooLong = u"ligne trop longue";

// Registry tool: the help of /?.
inline constexpr QStringView sRegUsage =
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
    u"Code de sortie : 0 en cas de réussite, 1 en cas d'échec (une sortie qui n'a pu être écrite en est un).\n";

// Registry store: why the store could not be read, opened or written.
inline constexpr QStringView sStoreCannotCreateFolder = u"Impossible de créer le dossier du Registre « %s ».";
// Two %s, here and in sStoreCannotLock: the file in guillemets, then the reason after the colon.
inline constexpr QStringView sStoreCannotOpenLock = u"Impossible d'ouvrir « %s » : %s.";
inline constexpr QStringView sStoreCannotLock = u"Impossible de verrouiller « %s » : %s.";
inline constexpr QStringView sStoreInvalidKeyName = u"Nom de clé non valide.";
inline constexpr QStringView sStoreOnlyDefaultUser = u"Seule la clé .DEFAULT existe sous HKEY_USERS.";
// One %s, the root under which no key opens.
inline constexpr QStringView sStoreNoKeyUnder = u"Aucune clé ne s'ouvre sous %s.";
// Two %s, here and in sStoreCannotWriteHive: the hive file in guillemets, then the reason after
// the colon.
inline constexpr QStringView sStoreCannotReadHive = u"Impossible de lire le fichier de Registre « %s » : %s.";
inline constexpr QStringView sStoreUsersHaveNoValues = u"HKEY_USERS ne contient pas de valeurs.";
inline constexpr QStringView sStoreCannotDeleteRoot = u"Une clé racine ne peut être supprimée.";
inline constexpr QStringView sStoreCannotWriteHive = u"Impossible d'écrire le fichier de Registre « %s » : %s.";
// Three placeholders in order: the file as %s, the line number as %d, and the reason as %s, worded
// like the lower-case texts of the hive reasons group below, as in {"user.reg", 12, "valeur avant
// toute clé"}.
inline constexpr QStringView sStoreCorruptHive = u"Le fichier de Registre « %s » est endommagé à la ligne %d : %s.";
// %d is the greatest depth allowed; sStoreKeyTooDeepReason further down is its lower-case twin for
// a hive's reason place.
inline constexpr QStringView sStoreKeyTooDeep = u"Clé de plus de %d niveaux : le Registre n'en admet pas davantage.";
// Two %s: the file, then a reason such as sNotRegularFile, which follows.
inline constexpr QStringView sStoreCannotReadFile = u"Impossible de lire le fichier « %s » : %s.";
// Same words as sNotARegularFile in the temporary folder group, kept apart from it.
inline constexpr QStringView sNotRegularFile = u"ce n'est pas un fichier ordinaire";
// Same three placeholders as sStoreCorruptHive: the file, the line number as %d, and the reason.
inline constexpr QStringView sStoreBadRegFile =
    u"Le fichier « %s » n'est pas un fichier de Registre valide, ligne %d : %s.";
// Three %s: the file, the key it names, then the key it should lie under.
inline constexpr QStringView sStoreKeyOutside = u"Le fichier « %s » nomme la clé « %s », qui n'est pas sous « %s ».";

// Registry store: reasons given for a hive file that cannot be read.
inline constexpr QStringView sStoreIncompleteLastLine = u"ligne incomplète en fin de fichier";
// The quoted header is plain text inside the guillemets, not a placeholder.
inline constexpr QStringView sStoreMissingHeader = u"en-tête « WINE REGISTRY Version 2 » absent";
inline constexpr QStringView sStoreValueBeforeKey = u"valeur avant toute clé";
inline constexpr QStringView sStoreBadUtf8 = u"texte UTF-8 incorrect";
// The \\x in the literal is an escaped backslash followed by x, so the text shows a backslash and
// an x, not a hexadecimal escape.
inline constexpr QStringView sStoreEscapeWithoutDigit = u"séquence \\x sans chiffre";
inline constexpr QStringView sStoreBadKeyDate = u"date de clé incorrecte";
inline constexpr QStringView sStoreTextAfterKeyName = u"texte en trop après le nom de la clé";
inline constexpr QStringView sStoreEmptyKeyName = u"nom de clé vide";
inline constexpr QStringView sStoreBadValueType = u"type de valeur incorrect";
inline constexpr QStringView sStoreBadDword = u"valeur dword incorrecte";
inline constexpr QStringView sStoreUnknownValueType = u"type de valeur inconnu";
inline constexpr QStringView sStoreTextAfterString = u"texte en trop après la chaîne";
inline constexpr QStringView sStoreIncompleteHex = u"données hexadécimales incomplètes";
// One %d, the depth, as in sStoreKeyTooDeep, with no stop at the end, as befits a reason.
inline constexpr QStringView sStoreKeyTooDeepReason = u"clé de plus de %d niveaux";

// Wine prefixes: a running Wine server keeps the prefix's registry in memory and writes it back when it ends.
inline constexpr QStringView sStoreWineServerRunning =
    u"Des programmes Windows utilisent ce registre (« %s ») : il ne peut être modifié tant que Wine fonctionne.";
// One %s, the registry; the last sentence names the Réessayer button, which is the text of
// sAnswerRetry.
inline constexpr QStringView sWineServerRunningRestore =
    u"Des programmes Windows utilisent ce registre (« %s ») : Wine le garde en mémoire et le réécrira en "
    u"s'arrêtant, ce que Kalpenor y restaurerait serait perdu.\r\nFermez ces programmes, puis cliquez sur Réessayer.";
// After a CR LF, names the Réessayer and Ignorer buttons, the texts of sAnswerRetry and
// sAnswerIgnore.
inline constexpr QStringView sWineServerRunningSave =
    u"Des programmes Windows utilisent ce registre (« %s ») : ce qui est sur le disque peut dater de plusieurs "
    u"secondes.\r\nFermez ces programmes, puis cliquez sur Réessayer, ou sur Ignorer pour sauvegarder les clefs "
    u"telles qu'elles sont sur le disque.";
// Two %s joined by an arrow: {"A", "B"} gives "A -> B".
inline constexpr QStringView sWineServerAnswer = u"%s -> %s";
// These four captions are quoted in sTooManyFiles and the two sWineServerRunning texts, so a
// change here has to be copied there. sAnswerCancel has the same word as sCancel, as a separate
// constant.
inline constexpr QStringView sAnswerRetry = u"Réessayer";
inline constexpr QStringView sAnswerIgnore = u"Ignorer";
inline constexpr QStringView sAnswerAbort = u"Abandonner";
inline constexpr QStringView sAnswerCancel = u"Annuler";
// One %s, the registry in guillemets.
inline constexpr QStringView sKeysReadFromDisk =
    u"Les clefs du registre « %s » sont sauvegardées telles qu'elles sont sur le disque, alors que Wine fonctionne";
// The registry a save's keys come from, and where a restore puts them back.
inline constexpr QStringView sRegistryGone = u"le registre « %s » n'existe plus";
inline constexpr QStringView sRegistryGoneKeysKept =
    u"Le registre « %s » n'existe plus : aucune clef n'est retirée de la liste.";
// Two %s: the key between quotes, then, after the colon, a reason such as sRegistryGone, which
// carries its own %s and is formatted first.
inline constexpr QStringView sKeyKeptUnread = u"La clef \"%s\" reste dans la liste : %s";
// One %s each, here and in sRestoreRegistry: the registry in guillemets.
inline constexpr QStringView sSaveRegistry = u"Clefs lues dans le registre « %s »";
inline constexpr QStringView sRestoreRegistry = u"Clefs restaurées dans le registre « %s »";
// Two %s: the registry that is gone, then the one chosen in the options; a CR LF puts the question
// on its own line.
inline constexpr QStringView sRecordedRegistryGone =
    u"Le registre d'où viennent les clefs de cette sauvegarde n'existe plus : « %s ».\r\nRestaurer ses clefs "
    u"dans le registre choisi dans les options (« %s ») ?";
inline constexpr QStringView sRecordedRegistryGoneRefused =
    u"ERREUR : Le registre d'où viennent les clefs de cette sauvegarde n'existe plus : « %s ». Rien n'a été restauré.";
// One %s, the folder searched; the three file names repeat those of sNotAPrefix.
inline constexpr QStringView sRestoreRegistryMissing =
    u"ERREUR : « %s » ne contient pas de registre (system.reg, user.reg et userdef.reg). Rien n'a été restauré.";
// One %s, the registry in guillemets.
inline constexpr QStringView sRestoreStoppedForWine =
    u"Restauration annulée : des programmes Windows utilisent le registre « %s »";

// Zip component: why a file was skipped.
inline constexpr QStringView sZipSkipUnreadable = u"illisible";
// sZipSkipUnreadable and the texts after it are short lower-case reasons without a placeholder,
// worded to end an error line.
inline constexpr QStringView sZipSkipVanished = u"disparu pendant la sauvegarde";
inline constexpr QStringView sZipSkipChanged = u"modifié pendant la sauvegarde";
inline constexpr QStringView sZipSkipPipeOrDevice = u"fichier spécial (tube, socket ou périphérique)";
inline constexpr QStringView sZipSkipBadName = u"nom impossible à restaurer";
inline constexpr QStringView sZipSkipExists = u"existe déjà";
inline constexpr QStringView sZipSkipUnsafe = u"chemin hors du dossier de destination ou à travers un lien";
inline constexpr QStringView sZipSkipUnsupported = u"méthode de compression ou chiffrement non pris en charge";
inline constexpr QStringView sZipSkipDamaged = u"données endommagées";
inline constexpr QStringView sZipSkipWriteFailed = u"écriture impossible";

// Zip component: why an archive or an extraction failed.
inline constexpr QStringView sZipCancelled = u"Opération annulée";
inline constexpr QStringView sZipOutOfMemory = u"Mémoire insuffisante";
// Adds the archive's name, as %s, to the words of sZipOutOfMemory.
inline constexpr QStringView sZipOutOfMemoryFor = u"Mémoire insuffisante pour l'archive « %s »";
// Two %s, the archive and then the reason after the colon, as in the archive and folder texts that
// follow; sZipCommentRefused alone takes only the reason.
inline constexpr QStringView sZipCannotOpenArchive = u"Impossible d'ouvrir l'archive « %s » : %s";
inline constexpr QStringView sZipCannotCreateArchive = u"Impossible de créer l'archive « %s » : %s";
inline constexpr QStringView sZipCannotWriteArchive = u"Impossible d'écrire l'archive « %s » : %s";
inline constexpr QStringView sZipCannotPrepareArchive = u"Impossible de préparer l'archive « %s » : %s";
inline constexpr QStringView sZipCommentRefused = u"Commentaire d'archive refusé : %s";
inline constexpr QStringView sZipCannotReadFolder = u"Impossible de lire le dossier « %s » : %s";
inline constexpr QStringView sZipCannotCreateFolder = u"Impossible de créer le dossier « %s » : %s";
inline constexpr QStringView sZipCannotOpenFolder = u"Impossible d'ouvrir le dossier « %s » : %s";

// Zip component: why an archive or an extraction failed, in a few words for the end of an error line.
inline constexpr QStringView sZipReasonCancelled = u"opération annulée";
inline constexpr QStringView sZipReasonDamaged = u"archive endommagée";
inline constexpr QStringView sZipReasonNotAnArchive = u"pas une archive ZIP";
inline constexpr QStringView sZipReasonArchiveNotFound = u"archive introuvable";
inline constexpr QStringView sZipReasonUnsupported = u"format d'archive non pris en charge";
// %d takes the error number as a whole number; a QVariant holding no number gives 0 through
// toLongLong.
inline constexpr QStringView sZipReasonLibzip = u"erreur de la bibliothèque libzip n° %d";
// One %s, the internal error's text.
inline constexpr QStringView sZipReasonInternal = u"erreur interne : %s";
// Why a file was read from the folder rather than copied from the previous save's archive.
inline constexpr QStringView sReuseDamaged = u"données endommagées";
inline constexpr QStringView sReuseDamagedArchive = u"archive endommagée";
// Has its own %s after the colon, so it is formatted first and then passed as the reason of
// another text; the other sReuse texts are plain.
inline constexpr QStringView sReuseUnreadable = u"lecture impossible : %s";
inline constexpr QStringView sReuseUnproven = u"preuve non reconnue";
// Two literals that the compiler joins into one text, with no placeholder.
inline constexpr QStringView sReuseForeign =
    u"faite par un autre utilisateur, sur une autre machine ou par une version antérieure";
inline constexpr QStringView sReuseNoKey = u"aucune clé pour en vérifier les preuves";
inline constexpr QStringView sReuseArchiveChanged = u"archive modifiée pendant la sauvegarde";

// Why a system call failed, at the end of an error line: "... (disque plein)".
inline constexpr QStringView sReasonDiskFull = u"disque plein";
inline constexpr QStringView sReasonQuota = u"quota disque dépassé";
// Each sReason text is a short lower-case phrase made to sit in parentheses at the end of an error
// line, as sWithReason below does with its second %s.
inline constexpr QStringView sReasonPermission = u"permission refusée";
inline constexpr QStringView sReasonNameTooLong = u"nom trop long";
inline constexpr QStringView sReasonReadOnly = u"système de fichiers en lecture seule";
inline constexpr QStringView sReasonNotFound = u"fichier ou dossier introuvable";
inline constexpr QStringView sReasonNotAFolder = u"n'est pas un dossier";
inline constexpr QStringView sReasonIsAFolder = u"est un dossier";
inline constexpr QStringView sReasonExists = u"existe déjà";
inline constexpr QStringView sReasonNotEmpty = u"dossier non vide";
inline constexpr QStringView sReasonBusy = u"ressource occupée";
inline constexpr QStringView sReasonIo = u"erreur d'entrée-sortie";
inline constexpr QStringView sReasonLink = u"lien symbolique sur le chemin";
inline constexpr QStringView sReasonTooManyOpen = u"trop de fichiers ouverts";
inline constexpr QStringView sReasonNoMemory = u"mémoire insuffisante";
inline constexpr QStringView sReasonOtherFileSystem = u"autre système de fichiers";
inline constexpr QStringView sReasonFileTooLarge = u"fichier trop grand";
// %d is the system error number, then %s its text: {7, "text"} gives "erreur système 7 : text".
inline constexpr QStringView sReasonOther = u"erreur système %d : %s";
inline constexpr QStringView sReasonTrashNotSupported = u"la corbeille n'est pas disponible sur ce système de fichiers";
// Like sReasonTrashNotSupported, a reason without a placeholder, worded for the second %s of
// sCannotTrash.
inline constexpr QStringView sReasonTrashRefused = u"la corbeille n'a pas pu le prendre";
// A file the program reads whole, refused beyond a size no real one reaches.
inline constexpr QStringView sReasonTooLargeToRead = u"fichier trop volumineux (plus de %s Mo)";
// An error line followed by its reason.
inline constexpr QStringView sWithReason = u"%s (%s)";

// Automatic saves.
inline constexpr QStringView sScheduleNever = u"Jamais";
// One %s, the time; sScheduleWeekly adds the day before it as its first %s.
inline constexpr QStringView sScheduleDaily = u"Chaque jour à %s";
// Two %s in order, the day then the time: {"lundi", "08:00"} gives "Chaque semaine le lundi à
// 08:00".
inline constexpr QStringView sScheduleWeekly = u"Chaque semaine le %s à %s";
inline constexpr QStringView sScheduleUnitDescription = u"Sauvegarde automatique de Kalpenor";
// Two %s: the schedule's wording, then the folder the files were written in.
inline constexpr QStringView sScheduleWritten = u"Sauvegarde automatique : %s (fichiers écrits dans « %s »)";
inline constexpr QStringView sScheduleEnabled = u"Sauvegarde automatique activée";
inline constexpr QStringView sScheduleRemoved = u"Sauvegarde automatique désactivée";
// One %s at the end, the command that would enable the schedule; sScheduleStatusNotEnabled ends
// the same way.
inline constexpr QStringView sScheduleNoManager =
    u"Aucun gestionnaire systemd de l'utilisateur ne fonctionne : la sauvegarde automatique est enregistrée mais "
    u"pas activée. Pour l'activer : %s";
// Two %s, here and in sScheduleCannotRemove: the file in guillemets, then the reason.
inline constexpr QStringView sScheduleCannotWrite = u"ERREUR : Impossible d'écrire « %s » : %s";
inline constexpr QStringView sScheduleCannotRemove = u"ERREUR : Impossible de supprimer « %s » : %s";
// The first %s is the systemctl subcommand, set after --user; the second is the reason.
inline constexpr QStringView sScheduleManagerRefused = u"ERREUR : systemctl --user %s a échoué : %s";
inline constexpr QStringView sScheduleStatus = u"Sauvegarde automatique : %s";
inline constexpr QStringView sScheduleStatusSettings = u"Réglages : %s";
inline constexpr QStringView sScheduleStatusNext = u"Prochaine sauvegarde : %s";
inline constexpr QStringView sScheduleStatusNotEnabled =
    u"Pas activée : aucun gestionnaire systemd de l'utilisateur ne fonctionne. Pour l'activer : %s";
// Two %s after the colon, separated by a comma; sScheduleLastRun has the same text as a separate
// constant.
inline constexpr QStringView sScheduleStatusLast = u"Dernière sauvegarde automatique : %s, %s";
inline constexpr QStringView sScheduleStatusNoLast = u"Dernière sauvegarde automatique : aucune";
// One %s, the result word, after "automatique".
inline constexpr QStringView sScheduleNotifyTitle = u"Kalpenor : sauvegarde automatique %s";
// Two %s, the date then the result; the sScheduleResult texts are feminine to agree with
// "sauvegarde", which they follow.
inline constexpr QStringView sScheduleNotifyBody = u"La sauvegarde automatique du %s est %s.";
inline constexpr QStringView sScheduleChoiceLabel = u"Sauvegarde automatique :";
inline constexpr QStringView sScheduleChoiceDaily = u"Chaque jour";
// One %s, the day, after "Chaque".
inline constexpr QStringView sScheduleChoiceWeekly = u"Chaque %s";
inline constexpr QStringView sScheduleChoiceAt = u"à";
inline constexpr QStringView sScheduleLastRun = u"Dernière sauvegarde automatique : %s, %s";
inline constexpr QStringView sScheduleNoRunYet = u"Aucune sauvegarde automatique pour l'instant";
// Two %s: the date of the last success, then another value in parentheses; the last sentence names
// the options tab by the bare word Options.
inline constexpr QStringView sScheduleOverdue =
    u"ATTENTION : Aucune sauvegarde automatique n'a réussi depuis le %s (%s). L'onglet Options dit comment "
    u"la dernière s'est terminée.";
// One %s in parentheses, the same second value as in sScheduleOverdue.
inline constexpr QStringView sScheduleOverdueNever =
    u"ATTENTION : Aucune sauvegarde automatique n'a encore réussi (%s). L'onglet Options dit comment la "
    u"dernière s'est terminée.";
inline constexpr QStringView sScheduleNoSettingsFile =
    u"ERREUR : La sauvegarde automatique demande un fichier de réglages, et ce programme n'en a aucun";
// One %s in guillemets, the item that could not be found.
inline constexpr QStringView sScheduleNoCli = u"ERREUR : La sauvegarde automatique demande « %s », introuvable";
// The count comes as %s, so it is shown as given, whether number or text; the leading "…" is the
// single ellipsis character.
inline constexpr QStringView sScheduleMoreErrors = u"(… et %s autres erreurs)";
// The same count as %s, then the journalctl command spelled out in the text.
inline constexpr QStringView sScheduleMoreErrorsJournal =
    u"… et %s autres erreurs, toutes dans le journal : journalctl --user -u kalpenor-save";
inline constexpr QStringView sScheduleResultDone = u"terminée";
inline constexpr QStringView sScheduleResultErrors = u"terminée avec des erreurs";
inline constexpr QStringView sScheduleResultFailed = u"échouée";
// Two %s: the file in guillemets, then the reason after the colon.
inline constexpr QStringView sScheduleCannotRead = u"ERREUR : Impossible de lire « %s » : %s";

// The contents of a save and its comparison with now.
inline constexpr QStringView sCompareCannotRead = u"Impossible de comparer « %s » : %s";
// One %s, the registry that is gone, in guillemets.
inline constexpr QStringView sCompareRegistryGone =
    u"Le registre d'où viennent les clefs de cette sauvegarde n'existe plus : « %s »";
// The comparison states here are lower-case single words with no placeholder, like the kinds of
// item from sContentsFile to sContentsValue.
inline constexpr QStringView sCompareSame = u"identique";
inline constexpr QStringView sCompareChanged = u"modifié";
inline constexpr QStringView sCompareMissing = u"absent";
inline constexpr QStringView sCompareNew = u"nouveau";
inline constexpr QStringView sCompareUnreadable = u"illisible";
inline constexpr QStringView sContentsFile = u"fichier";
inline constexpr QStringView sContentsFolder = u"dossier";
inline constexpr QStringView sContentsLink = u"lien";
inline constexpr QStringView sContentsKey = u"clef";
inline constexpr QStringView sContentsValue = u"valeur";
// Two %s in guillemets: the entry, then the archive it comes from.
inline constexpr QStringView sContentsRefused =
    u"« %s » : entrée de l'archive « %s » que la restauration refuse (hors du dossier ou à travers un lien)";
// The same words as sSelectionNotInSave, kept as a separate constant: two %s, the item then the
// save.
inline constexpr QStringView sCliNotInSave = u"« %s » n'est pas dans la sauvegarde « %s »";

// Formats fmt with args: %s takes the next argument as text, %d as a whole number, %% is a percent sign.
// A number between % and the letter is a minimum width; shorter values are padded on the left with blanks.
// "%N:s" takes argument N (from 0), and the following placeholders go on from there.
QString Format(QStringView fmt, std::initializer_list<QVariant> args = {});

} // namespace MainMsg
