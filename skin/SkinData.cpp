#include "SkinData.h"

bool SkinData::LoadFromFile(const QString& fileName)
{
    Q_UNUSED(fileName);
    return true;
}

void SkinData::setActive(bool active)
{
    m_active = active;
}

void SkinData::DoSkinChanged() {}

void ApplySkin(SkinData& skin, int Index)
{
    Q_UNUSED(Index);
    skin.setActive(false);
}
