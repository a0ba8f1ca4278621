#pragma once

#include <QString>

// The program's skin engine: paints every window of the application with a loaded skin, or leaves them
// in the system's look while it is not active.
class SkinData
{
public:
    // Reads the whole skin file; false when it cannot be read.
    bool LoadFromFile(const QString& fileName);
    // Paints the application with the loaded skin (true) or with the system's look (false).
    void setActive(bool active);
    bool Active() const { return m_active; }
    // Tells the windows that the skin changed.
    void DoSkinChanged();

private:
    QString m_sheet;
    bool m_active = false;
};

// Applies skin Index of the options tab's list: 0 is the system's look, 1 to 5 the built-in skins.
void ApplySkin(SkinData& skin, int Index);
