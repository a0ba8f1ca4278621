#include "SkipReason.h"

QString skipReasonText(SkipReason reason)
{
    switch (reason) {
    case SkipReason::Unreadable:
        return QStringLiteral("illisible");
    case SkipReason::Vanished:
        return QStringLiteral("disparu pendant la sauvegarde");
    case SkipReason::SpecialFile:
        return QStringLiteral("fichier spécial (tube, socket ou périphérique)");
    case SkipReason::BadName:
        return QStringLiteral("nom impossible à restaurer");
    case SkipReason::Exists:
        return QStringLiteral("existe déjà");
    case SkipReason::Unsafe:
        return QStringLiteral("chemin hors du dossier de destination ou à travers un lien");
    case SkipReason::Unsupported:
        return QStringLiteral("méthode de compression ou chiffrement non pris en charge");
    case SkipReason::Damaged:
        return QStringLiteral("données endommagées");
    case SkipReason::WriteFailed:
        return QStringLiteral("écriture impossible");
    }
    return {};
}
