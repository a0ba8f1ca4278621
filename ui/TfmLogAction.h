#pragma once

#include "engine/Reporting.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

class QPlainTextEdit;
class SettingsStore;

// The log window: every line the engine wrote since the program started, never cleared. It is the
// engine's log for as long as it lives; closing it only hides it.
class TfmLogAction : public QWidget
{
    Q_OBJECT

public:
    // mainWindow: the window it sets itself below (or above) each time it is shown; the main window's
    // settings store keeps its placement.
    explicit TfmLogAction(QWidget* mainWindow = nullptr);
    ~TfmLogAction() override;

    // Shows the window, placed against the main window when it was hidden, and brings it to the front.
    void showLog();
    // Appends one line as it stands; a line break inside it (LF, CR LF or CR) starts another line. The
    // lines reach the memo together when events are next processed (or the window is shown).
    void appendLine(const QString& line);
    // Puts the lines still waiting into the memo now.
    void flushLines();

    void setVisible(bool visible) override;

    // The store that keeps the window's placement (section "fmLogAction"); none: not kept.
    void setSettingsStore(SettingsStore* store);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // QWidget::show is not virtual: the engine reaches the window through this adapter.
    class Sink : public MainFunctions::LogSink
    {
    public:
        explicit Sink(TfmLogAction& form)
            : m_form(form)
        {}
        void show() override { m_form.showLog(); }
        void append(const QString& line) override { m_form.appendLine(line); }

    private:
        TfmLogAction& m_form;
    };

    // Below the main window when it fits in the work area, else above it, else where it was.
    void FormShow();
    // The minimum applies to the outer size, frame included, which is known only once shown.
    void FormCanResize();
    // The placement in the settings store: restored on the first showing of the run, saved when the user
    // closes the window and when it goes.
    void restorePlacement();
    void savePlacement();
    void settleHeight();

    QPlainTextEdit* mLogAction;
    QPointer<QWidget> m_mainWindow;
    // Lines wait here until events are processed: one append per batch costs a fifth of one per line.
    QStringList m_pending;
    QTimer m_flushTimer;
    Sink m_sink{*this};
    QPointer<SettingsStore> m_store;
    bool m_placementRestored = false;
    bool m_shownSinceSaved = false;
    QRect m_restoredOuter;                           // kept until the window manager tells the frame's size
    std::optional<Qt::WindowStates> m_restoredState; // applied as the window is shown
};
