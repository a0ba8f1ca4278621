#include "TfmLogAction.h"

#include "util/MainMsg.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The smallest outer size, frame included.
constexpr QSize kMinimumOuterSize(539, 107);
// The client area the window is designed with.
constexpr QSize kDesignClientSize(531, 73);

} // namespace

TfmLogAction::TfmLogAction(QWidget* mainWindow)
    : QWidget(nullptr)
    , mLogAction(new QPlainTextEdit(this))
    , m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("fmLogAction"));
    setWindowTitle(MainMsg::sLogCaption.toString());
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
}

TfmLogAction::~TfmLogAction()
{
    MainFunctions::SetLogSink(nullptr);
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
    if (visible && !isVisible())
        FormShow();
    QWidget::setVisible(visible);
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
    QWidget::moveEvent(event);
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
