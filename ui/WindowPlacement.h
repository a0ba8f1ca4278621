#pragma once

#include <QMargins>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class IniStore;
class QWidget;

// A window's placement in the settings file: Flags, PixelsPerInch, and its minimised/maximised positions
// (MinMaxPos) and normal rectangle (NormPos: left,top,right,bottom of the outer frame), each written
// twice, once under a key suffixed with the desktop's size, as in NormPos(1920x1080), and once without.
namespace WindowPlacement {

// "(<W>x<H>)": the size of the whole virtual desktop.
QString desktopSuffix();
int pixelsPerInch();

// Writes the placement keys; the log window writes its show state (ShowCmd) first.
void save(IniStore& ini, const QString& section, const QWidget* window, bool withShowCmd);

struct Restored
{
    QRect outer;                                // the outer rectangle given to the window; empty when none
    Qt::WindowStates state = Qt::WindowNoState; // from ShowCmd, when asked for
};

// Gives the window its stored rectangle when one is found, written at this screen resolution, with its
// left before its right and both corners on a screen, kept whole on that screen's available area at no less
// than the window's least size; otherwise the window stays where it is. Reads
// the show state when withShowCmd (the caller applies it).
Restored restore(const IniStore& ini, const QString& section, QWidget* window, bool withShowCmd);

// The outer rectangle moved into the area, and first made no larger than it.
QRect keptOn(const QRect& area, const QRect& outer);
// Keeps a window whole on its screen's available area: moved there, and made smaller when it is larger (as far
// as its least size allows).
void keepOnScreen(QWidget* window);

// The frame the window system reports around a shown window; none while it is hidden or has no native window,
// nor while the window manager is still building it (the frame then seems smaller than the window).
std::optional<QMargins> shownFrame(const QWidget* window);
// Replaces where frames are read from (tests play a window manager); an empty function brings the window
// system's back.
void setFrameSource(std::function<QMargins(const QWidget*)> source);

// Gives a window an outer rectangle: its frame, when the window manager has not told it yet, is taken
// from the window's last known one (none before its first showing).
void setOuterRect(QWidget* window, const QRect& outer);
// Once the window manager has told the window's frame, gives a pending outer rectangle again with the
// frame's true size, and clears it.
void settleOuterRect(QWidget* window, QRect& pending);

} // namespace WindowPlacement
