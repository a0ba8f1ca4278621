#include "TfmLogAction.h"

#include "SettingsStore.h"
#include "TfmMain.h"
#include "WindowPlacement.h"
#include "util/MainMsg.h"
#include "widgets/WindowAccessible.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The smallest outer size, frame included.
constexpr QSize kMinimumOuterSize(539, 107);
// The client area the window is designed with.
constexpr QSize kDesignClientSize(531, 73);
// The settings file's section for this window and the version of what it holds there.
const QString kSection = QStringLiteral("fmLogAction");
constexpr int kFormVersion = 1;

} // namespace

TfmLogAction::TfmLogAction(QWidget* mainWindow)
    : QWidget(nullptr)
    , mLogAction(new QPlainTextEdit(this))
    , m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("fmLogAction"));
    setWindowTitle(MainMsg::sLogCaption.toString());
    WindowAccessible::present(this);
    // A log left open must not keep the program running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    mLogAction->setObjectName(QStringLiteral("mLogAction"));
    mLogAction->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mLogAction->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mLogAction->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mLogAction->setTabChangesFocus(false);
    // Nobody undoes the log: an undo step per line would only grow with every save.
    mLogAction->setUndoRedoEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mLogAction);

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &TfmLogAction::flushLines);

    FormCanResize();
    resize(kDesignClientSize);
    MainFunctions::SetLogSink(&m_sink);
    if (auto* main = qobject_cast<TfmMain*>(mainWindow))
        m_store = &main->settingsStore();
}

TfmLogAction::~TfmLogAction()
{
    // Not again when the user closed it after it was last shown; never shown, its version alone.
    if (m_shownSinceSaved || !m_placementRestored)
        savePlacement();
    MainFunctions::SetLogSink(nullptr);
}

void TfmLogAction::setSettingsStore(SettingsStore* store)
{
    m_store = store;
}

void TfmLogAction::restorePlacement()
{
    m_placementRestored = true;
    if (!m_store)
        return;
    const IniStore& ini = m_store->ini();
    const std::optional<QString> version = ini.value(kSection, QStringLiteral("FormVersion"));
    if ((version ? IniStore::toInteger(*version) : std::nullopt).value_or(0) < kFormVersion)
        return;
    const WindowPlacement::Restored restored = WindowPlacement::restore(ini, kSection, this, true);
    m_restoredOuter = restored.outer;
    m_restoredState = restored.state;
}

void TfmLogAction::savePlacement()
{
    m_shownSinceSaved = false;
    IniStore* ini = m_store ? m_store->forWriting() : nullptr;
    if (!ini)
        return;
    ini->setValue(kSection, QStringLiteral("FormVersion"), QString::number(kFormVersion));
    if (m_placementRestored)
        WindowPlacement::save(*ini, kSection, this, true);
}

void TfmLogAction::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        savePlacement();
}

void TfmLogAction::showLog()
{
    show();
    raise();
    activateWindow();
}

void TfmLogAction::appendLine(const QString& line)
{
    QString text = line;
    // The engine's texts break lines with CR LF; a CR of its own would make an empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_pending.append(text);
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TfmLogAction::flushLines()
{
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return;
    mLogAction->appendPlainText(m_pending.join(QLatin1Char('\n')));
    m_pending.clear();
}

void TfmLogAction::setVisible(bool visible)
{
    if (visible)
        flushLines();
    if (visible && !m_placementRestored)
        restorePlacement();
    if (visible)
        m_shownSinceSaved = true;
    if (visible && !isVisible())
        FormShow();
    // After the placement, which would take a maximised window out of its state.
    if (visible && m_restoredState) {
        setWindowState(*m_restoredState);
        m_restoredState.reset();
    }
    QWidget::setVisible(visible);
    settleHeight();
}

void TfmLogAction::showEvent(QShowEvent* event)
{
    FormCanResize();
    QWidget::showEvent(event);
}

void TfmLogAction::moveEvent(QMoveEvent* event)
{
    // The window manager's frame often arrives after the window is shown, with a move.
    FormCanResize();
    settleHeight();
    QWidget::moveEvent(event);
}

void TfmLogAction::settleHeight()
{
    // The stored height is the outer one; the position and width follow the main window.
    const std::optional<QMargins> frame = WindowPlacement::shownFrame(this);
    if (!m_restoredOuter.isValid() || !frame || frame->isNull())
        return;
    const QRect outer = std::exchange(m_restoredOuter, QRect());
    resize(width(), qMax(minimumHeight(), outer.height() - frame->top() - frame->bottom()));
}

void TfmLogAction::FormShow()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!m_mainWindow || !screen)
        return;
    const QRect workArea = screen->availableGeometry();
    const QRect main = m_mainWindow->frameGeometry();
    const QSize frame = frameGeometry().size() - size();
    const int logHeight = frameGeometry().height();

    int top = 0;
    if (workArea.y() + workArea.height() - main.height() - logHeight >= main.y())
        top = main.y() + main.height();
    else if (main.y() - logHeight >= workArea.y())
        top = main.y() - logHeight;
    else
        return;
    move(main.x(), top);
    resize(main.width() - frame.width(), height());
}

void TfmLogAction::FormCanResize()
{
    const QSize frame = frameGeometry().size() - size();
    setMinimumSize((kMinimumOuterSize - frame).expandedTo(QSize(0, 0)));
}
