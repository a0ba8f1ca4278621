#include "UpdateCheck.h"

#include <QtGlobal>

namespace Update {

void CheckUpdateNow(int SkinIndex)
{
    Q_UNUSED(SkinIndex);
}

void CheckUpdateAtStart(int SkinIndex, bool CheckEnabled)
{
    Q_UNUSED(SkinIndex);
    Q_UNUSED(CheckEnabled);
}

} // namespace Update
