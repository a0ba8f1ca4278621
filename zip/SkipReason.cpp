/*
 * Turns a skip reason into its message from the application's message table, as text for logs.
 */
#include "SkipReason.h"

#include "util/MainMsg.h"

QString skipReasonText(SkipReason reason)
{
    // Every enumerator has its case; the empty string after the switch is returned only for a
    // value outside the enumeration, such as one cast from an integer.
    switch (reason) {
    case SkipReason::Unreadable:
        return MainMsg::sZipSkipUnreadable.toString();
    case SkipReason::Vanished:
        return MainMsg::sZipSkipVanished.toString();
    case SkipReason::Changed:
        return MainMsg::sZipSkipChanged.toString();
    case SkipReason::SpecialFile:
        return MainMsg::sZipSkipPipeOrDevice.toString();
    case SkipReason::BadName:
        return MainMsg::sZipSkipBadName.toString();
    case SkipReason::Exists:
        return MainMsg::sZipSkipExists.toString();
    case SkipReason::Unsafe:
        return MainMsg::sZipSkipUnsafe.toString();
    case SkipReason::Unsupported:
        return MainMsg::sZipSkipUnsupported.toString();
    case SkipReason::Damaged:
        return MainMsg::sZipSkipDamaged.toString();
    case SkipReason::WriteFailed:
        return MainMsg::sZipSkipWriteFailed.toString();
    }
    return {};
}
