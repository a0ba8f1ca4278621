/*
 * Saves and restores a window's outer rectangle (client area plus frame) in a section of an
 * IniStore, and keeps windows whole on their screen. Every frame comes through frameOf, which
 * reads the window system or a replaced source and drops a frame that is not yet whole; outerRect
 * and normalOuterRect add that frame to the client geometry, and setOuterRect takes it off again
 * before resizing. save writes each position under a key suffixed with the desktop size and under
 * the plain key, and restore reads the suffixed one first. A rectangle given before the frame is
 * known can be kept as pending and handed to settleOuterRect once the window is shown.
 */
#include "WindowPlacement.h"

#include "util/IniStore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <utility>

namespace WindowPlacement {

namespace {

const QString kFlags = QStringLiteral("Flags");
const QString kPixelsPerInch = QStringLiteral("PixelsPerInch");
const QString kMinMaxPos = QStringLiteral("MinMaxPos");
const QString kNormPos = QStringLiteral("NormPos");
const QString kShowCmd = QStringLiteral("ShowCmd");

// Linux has no minimised or maximised positions of a window: the values of a window that never had one.
const QString kNoMinMaxPos = QStringLiteral("-1,-1,-1,-1");

// A function-local static, so the source exists on its first use whatever the order of
// initialisation; it starts empty, which means the window system is asked.
std::function<QMargins(const QWidget*)>& frameSource()
{
    static std::function<QMargins(const QWidget*)> source;
    return source;
}

// What the window system reports; for a hidden window, the frame it last had.
QMargins reportedFrame(const QWidget* window)
{
    if (const auto& source = frameSource())
        return source(window);
    if (window->isVisible() && window->windowHandle())
        return window->windowHandle()->frameMargins();
    // For a hidden window the frame is worked out from the two geometries: a frame of 10,10 to
    // 809,629 around a client area of 14,40 to 805,625 gives margins 4,30,4,4.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

// A window manager that takes a window first puts it into a frame of 1x1 and sizes that frame afterwards;
// meanwhile the window system reports a frame smaller than the window, which is no frame at all.
bool isWholeFrame(const QMargins& frame)
{
    return frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 && frame.bottom() >= 0;
}

QMargins frameOf(const QWidget* window)
{
    const QMargins frame = reportedFrame(window);
    // A frame with any negative side counts as no frame, so the client geometry alone stands for
    // the outer rectangle.
    return isWholeFrame(frame) ? frame : QMargins();
}

QRect outerRect(const QWidget* window)
{
    return window->geometry().marginsAdded(frameOf(window));
}

// The outer rectangle of the window in its normal state, also while it is minimised or maximised.
QRect normalOuterRect(const QWidget* window)
{
    // normalGeometry is used only when it is valid; otherwise the current geometry is taken even
    // in these states.
    if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QRect normal = window->normalGeometry();
        if (normal.isValid())
            return normal.marginsAdded(frameOf(window));
    }
    return outerRect(window);
}

std::optional<QString> suffixedOrPlain(const IniStore& ini, const QString& section, const QString& key)
{
    // The key for the current desktop size wins, so a placement written at another desktop size is
    // used only when none exists for this one.
    if (std::optional<QString> v = ini.value(section, key + desktopSuffix()))
        return v;
    return ini.value(section, key);
}

} // namespace

QString desktopSuffix()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->virtualSize() : QSize();
    return QStringLiteral("(%1x%2)").arg(size.width()).arg(size.height());
}

int pixelsPerInch()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // 96 is the value used when there is no primary screen.
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

void save(IniStore& ini, const QString& section, const QWidget* window, bool withShowCmd)
{
    if (withShowCmd) {
        const Qt::WindowStates state = window->windowState();
        // Minimised gives 2 and maximised gives 3; any other state gives 1, full screen included.
        const int showCmd = state & Qt::WindowMinimized ? 2 : state & Qt::WindowMaximized ? 3 : 1;
        ini.setValue(section, kShowCmd, QString::number(showCmd));
    }
    ini.setValue(section, kFlags, QStringLiteral("0"));
    ini.setValue(section, kPixelsPerInch, QString::number(pixelsPerInch()));
    const QString suffix = desktopSuffix();
    ini.setValue(section, kMinMaxPos + suffix, kNoMinMaxPos);
    ini.setValue(section, kMinMaxPos, kNoMinMaxPos);
    const QRect r = normalOuterRect(window);
    // Right and bottom are written exclusive: a window at 100,50 that is 800x600 gives
    // "100,50,900,650".
    const QString norm =
        QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.left() + r.width()).arg(r.top() + r.height());
    ini.setValue(section, kNormPos + suffix, norm);
    ini.setValue(section, kNormPos, norm);
}

Restored restore(const IniStore& ini, const QString& section, QWidget* window, bool withShowCmd)
{
    Restored restored;
    if (withShowCmd) {
        const std::optional<QString> text = ini.value(section, kShowCmd);
        const std::optional<int> showCmd = text ? IniStore::toInteger(*text) : std::nullopt;
        // 2, 6 and 7 all read back as minimised and 3 as maximised; any other value, an unreadable
        // one or a missing key leaves the state empty.
        if (showCmd == 2 || showCmd == 6 || showCmd == 7)
            restored.state = Qt::WindowMinimized;
        else if (showCmd == 3)
            restored.state = Qt::WindowMaximized;
    }

    const std::optional<QString> norm = suffixedOrPlain(ini, section, kNormPos);
    const std::optional<QString> minMax = suffixedOrPlain(ini, section, kMinMaxPos);
    // The show state already read is still returned when no rectangle is stored.
    if (!norm && !minMax)
        return restored;
    if (const std::optional<QString> ppi = ini.value(section, kPixelsPerInch)) {
        const std::optional<int> value = IniStore::toInteger(*ppi);
        // An unreadable PixelsPerInch is ignored; only a readable value that differs from the
        // screen's drops the rectangle.
        if (value && *value != pixelsPerInch())
            return restored;
    }

    // A number that is missing or unreadable keeps the window's own.
    const QRect current = normalOuterRect(window);
    int edges[4] = {current.left(), current.top(), current.left() + current.width(), current.top() + current.height()};
    if (norm) {
        const QStringList parts = norm->split(QLatin1Char(','));
        for (int i = 0; i < 4 && i < parts.size(); ++i) {
            if (const std::optional<int> n = IniStore::toInteger(parts[i]))
                edges[i] = *n;
        }
    }
    const auto [left, top, right, bottom] = edges;
    // Only left against right is compared here.
    if (left >= right)
        return restored;
    const QScreen* screen = QGuiApplication::screenAt(QPoint(left, top));
    // Both the top-left corner and the last pixel inside the bottom-right one must lie on some
    // screen; the window is kept on the screen under the top-left corner.
    if (!screen || !QGuiApplication::screenAt(QPoint(right - 1, bottom - 1)))
        return restored;
    // The window cannot be smaller than its controls need: grown from a rectangle near the screen's edge, it
    // would hang off it.
    const QSize least = window->minimumSize().grownBy(frameOf(window));
    // The exclusive right and bottom become inclusive corners again: "100,50,900,650" gives a
    // rectangle at 100,50 of 800x600.
    const QRect stored(QPoint(left, top), QPoint(right - 1, bottom - 1));
    restored.outer = keptOn(screen->availableGeometry(), QRect(stored.topLeft(), stored.size().expandedTo(least)));
    setOuterRect(window, restored.outer);
    return restored;
}

QRect keptOn(const QRect& area, const QRect& outer)
{
    // The size is capped first and the right and bottom edges are moved before the left and top
    // ones. In an area of 0,0 to 1919,1039, a 400x300 rectangle at 1800,100 ends at 1520,100.
    QRect kept(outer.topLeft(), outer.size().boundedTo(area.size()));
    if (kept.right() > area.right())
        kept.moveRight(area.right());
    if (kept.bottom() > area.bottom())
        kept.moveBottom(area.bottom());
    if (kept.left() < area.left())
        kept.moveLeft(area.left());
    if (kept.top() < area.top())
        kept.moveTop(area.top());
    return kept;
}

void keepOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect outer = outerRect(window);
    const QRect kept = keptOn(screen->availableGeometry(), outer);
    // The window is moved only when keeping it on the screen changed something.
    if (kept != outer)
        setOuterRect(window, kept);
}

std::optional<QMargins> shownFrame(const QWidget* window)
{
    if (!window->isVisible() || !window->windowHandle())
        return std::nullopt;
    const QMargins frame = reportedFrame(window);
    if (!isWholeFrame(frame))
        return std::nullopt;
    return frame;
}

void setFrameSource(std::function<QMargins(const QWidget*)> source)
{
    frameSource() = std::move(source);
}

void setOuterRect(QWidget* window, const QRect& outer)
{
    const QMargins frame = frameOf(window);
    window->move(outer.topLeft());
    // The client size is the outer size less the frame, raised to the minimum size, so the window
    // can end up larger than the rectangle asked for.
    window->resize(outer.size().shrunkBy(frame).expandedTo(window->minimumSize()));
}

void settleOuterRect(QWidget* window, QRect& pending)
{
    const std::optional<QMargins> frame = shownFrame(window);
    // An all-zero frame counts as not told yet, so the pending rectangle waits; std::exchange
    // clears it as it is given.
    if (!pending.isValid() || !frame || frame->isNull())
        return;
    setOuterRect(window, std::exchange(pending, QRect()));
}

} // namespace WindowPlacement
