#pragma once

#include <QString>

// The program's skin engine: paints every window of the application with a loaded skin, or leaves them
// in the system's look while it is not active. A skin is a Qt style sheet; it is applied to the whole
// application, so every window, menu, tooltip and message box follows it.
class SkinData
{
public:
    SkinData();

    // Reads the whole skin file; false when it cannot be read (the skin loaded before stays).
    bool LoadFromFile(const QString& fileName);
    // Paints the application with the loaded skin (true) or with the system's look (false). The system's
    // look is the style, palette and font the application had before a skin was first applied.
    void setActive(bool active);
    bool Active() const { return m_active; }
    // Tells the windows that the skin changed: every window is repainted.
    void DoSkinChanged();

    // The skin read by the last successful LoadFromFile.
    const QString& styleSheet() const { return m_sheet; }

private:
    QString m_sheet;
    bool m_active = false;
};

// The number of built-in skins: resources "skin1" to "skin5", items 1 to 5 of the options tab's list.
inline constexpr int kSkinCount = 5;

// Applies skin Index of the options tab's list: 0 is the system's look, 1 to 5 the built-in skins. A
// built-in skin is written from its resource to GetTempDir()/skinN.skn, loaded, applied and the file
// deleted. When the file cannot be written, an "Erreur" box says so and the look stays as it was. An
// Index that names no skin throws ResourceNotFoundError.
void ApplySkin(SkinData& skin, int Index);
