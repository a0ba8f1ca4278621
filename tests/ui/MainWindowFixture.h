#pragma once

#include "BoxDriver.h"
#include "EnvironmentOverride.h"
#include "RecordingLog.h"
#include "TempRegistry.h"
#include "TempTrash.h"
#include "TestFiles.h"
#include "ui/TfmMain.h"
#include "util/Pump.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Lets events through as the program's pump does, and first runs an action there: what the user does
// while the engine works (a click on Annuler, a close request).
// Counts the events of one type a widget receives (its showings, its paints).
class EventCounter : public QObject
{
public:
    EventCounter(QWidget* watched, QEvent::Type type)
        : m_type(type)
    {
        watched->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

class ActionPump : public Utils::Pump
{
public:
    explicit ActionPump(std::function<void(int call)> action)
        : m_action(std::move(action))
    {
        Utils::setPump(this);
    }
    ~ActionPump() override { Utils::setPump(nullptr); }

    void processEvents() override
    {
        ++m_calls;
        m_action(m_calls);
        QCoreApplication::processEvents();
    }

    int calls() const { return m_calls; }

private:
    std::function<void(int)> m_action;
    int m_calls = 0;
};

// State and configuration folders of the test's own (safety copies of restores, the automatic save's timer
// and records), set before the window is made, which reads them at its start.
class PrivateHomes
{
public:
    PrivateHomes()
    {
        m_environment.set("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("state"))));
        m_environment.set("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    }

private:
    QTemporaryDir m_dir;
    EnvironmentOverride m_environment;
};

// The real main window, shown, with the real engine on a temporary registry and a temporary trash; the
// boxes are answered by a BoxDriver and the log kept by a RecordingLog.
class MainWindowFixture : public ::testing::Test
{
protected:
    MainWindowFixture()
        : window(std::make_unique<TfmMain>())
    {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <class T = QWidget> T* child(const char* name) const
    {
        T* found = window->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QTabWidget* tabs() const { return child<QTabWidget>("PageControl"); }
    void click(const char* name) { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    bool idle() const
    {
        return window->ReadyToClose() && tabs()->isEnabled() && child("pStatus")->isHidden() &&
               child("pWait")->isHidden();
    }

    // Makes a save of folders from the save tab into dest, as the user does.
    void makeSave(const QString& name, const QStringList& folders, const QString& dest, const QStringList& keys = {})
    {
        tabs()->setCurrentIndex(0);
        child<QListWidget>("lbDirForSave")->clear();
        child<QListWidget>("lbDirForSave")->addItems(folders);
        child<QListWidget>("lbKeyForSave")->clear();
        child<QListWidget>("lbKeyForSave")->addItems(keys);
        child<QLineEdit>("eNameForSave")->setText(name);
        child<QLineEdit>("eDirDestinationSave")->setText(dest);
        click("btMakeSave");
    }

    // Closes the program and starts it again on the same settings file.
    void restart()
    {
        window->close();
        window.reset();
        window = std::make_unique<TfmMain>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Shows the restore tab on folder, which lists its saves.
    void showRestoreTab(const QString& folder)
    {
        tabs()->setCurrentIndex(2);
        child<QLineEdit>("eDirWhereSave")->setText(folder);
        tabs()->setCurrentIndex(1);
    }

    RecordingLog log; // first: the window then takes the callbacks over
    TempRegistry registry;
    QTemporaryDir m_dir;
    BoxDriver boxes;
    PrivateHomes homes;
    std::unique_ptr<TfmMain> window;
};
