/*
 * Runs a throwaway dbus-daemon, answers on it as the desktop's notification service from this test
 * process, and points kalpenor-cli at that bus to check which scheduled saves raise a
 * notification. PrivateBus must hand out an address, and FakeNotifications must be exported and
 * own the service name, before any run. runServed then keeps this process's event loop turning
 * while the child runs, which is how the child's Notify calls get answered and land in the fake's
 * lists. Three runs follow in order (success, failure, success with a missing folder), and the
 * counts checked after each add up across them.
 */
#include "CliRun.h"
#include "EnvironmentOverride.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

namespace {

// Stands in for the desktop's notification service: keeps what it is asked to show.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The two lists grow in step, one entry per Notify call, so their size is the number of
    // notifications received so far.
    QStringList summaries;
    QStringList bodies;

public Q_SLOTS:
    // The argument list must match the standard Notify method for the ExportAllSlots export to
    // route the call here; only the summary and body are kept.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap&, int)
    {
        summaries << summary;
        bodies << body;
        // The id returned is the count after appending: 1 for the first notification, 2 for the
        // second.
        return uint(summaries.size());
    }
};

// A session bus of the test's own, gone with the object.
class PrivateBus
{
public:
    PrivateBus()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        // The socket lives in m_dir, so it goes with the object. --nofork keeps the daemon as this
        // child, so terminate stops it. --print-address writes the address as its first output
        // line.
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address"),
                               QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
        m_daemon.start();
        // This waits up to 10 s for that line. A missing binary or a silent daemon leaves
        // m_address empty, which the test takes as a reason to skip.
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // The connection is dropped by the name the test gave it, before the daemon it uses is
        // stopped.
        QDBusConnection::disconnectFromBus(QStringLiteral("kalpenor-test"));
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// Runs kalpenor-cli while this process answers on the bus.
ToolRun runServed(const QStringList& args)
{
    QProcess p;
    p.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/kalpenor-cli"));
    p.setArguments(args);
    // With the null device as input, the CLI can never wait on standard input.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    // Within a 120 s limit, the loop turns 50 ms of event processing and 50 ms of waiting. The
    // fake service replies only from this event loop, so a single blocking waitForFinished would
    // leave the child's Notify call unanswered.
    const QDeadlineTimer deadline(120000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        p.waitForFinished(50);
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// A scheduled save that fails, or that lacked a listed folder, reaches the desktop; one that ends well does not
// disturb it.
TEST(CliNotify, FailedScheduledSaveIsNotified)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/deps.sh installs it)";
    // This connection name is the one the PrivateBus destructor disconnects.
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("kalpenor-test"));
    ASSERT_TRUE(connection.isConnected());
    FakeNotifications service;
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                          QDBusConnection::ExportAllSlots));
    // Claiming the well-known name is what lets calls sent to the notification service reach this
    // process.
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));

    QTemporaryDir work;
    EnvironmentOverride env;
    // The CLI finds the private bus through this variable, and its state goes under work rather
    // than the user's folders.
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    env.set("XDG_STATE_HOME", QFile::encodeName(work.filePath(QStringLiteral("state"))));
    TestFiles::writeFile(work.filePath(QStringLiteral("src/a.txt")), "alpha");
    // A plain file at this name makes the second run's destination, not-a-folder/saves, impossible
    // to create, so that save fails.
    TestFiles::writeFile(work.filePath(QStringLiteral("not-a-folder")), "x");

    ToolRun run =
        runServed({QStringLiteral("save"), QStringLiteral("--dest"), work.filePath(QStringLiteral("saves")),
                   QStringLiteral("--dir"), work.filePath(QStringLiteral("src")), QStringLiteral("--scheduled")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(service.summaries.isEmpty());

    run = runServed({QStringLiteral("save"), QStringLiteral("--dest"),
                     work.filePath(QStringLiteral("not-a-folder/saves")), QStringLiteral("--dir"),
                     work.filePath(QStringLiteral("src")), QStringLiteral("--scheduled")});
    // Only the notification is checked for the failing run; the count is cumulative, so this is
    // the first one.
    ASSERT_EQ(service.summaries.size(), 1) << run.out.toStdString();
    EXPECT_EQ(service.summaries.first(), QStringLiteral("Kalpenor : sauvegarde automatique échouée"));
    EXPECT_TRUE(service.bodies.first().contains(QStringLiteral("ERREUR"))) << service.bodies.first().toStdString();

    // A save that ended well without a listed folder (a disk unplugged) names it.
    run = runServed({QStringLiteral("save"), QStringLiteral("--dest"), work.filePath(QStringLiteral("saves")),
                     QStringLiteral("--dir"), work.filePath(QStringLiteral("src")), QStringLiteral("--dir"),
                     work.filePath(QStringLiteral("disque")), QStringLiteral("--scheduled")});
    // disque is never created, so one listed folder is missing while the save still ends with 0.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(service.summaries.size(), 2) << run.out.toStdString();
    EXPECT_EQ(service.summaries.last(), QStringLiteral("Kalpenor : sauvegarde automatique terminée"));
    EXPECT_TRUE(service.bodies.last().contains(QStringLiteral("Dossier absent, non sauvegardé : ") +
                                               work.filePath(QStringLiteral("disque/"))))
        << service.bodies.last().toStdString();
}

#include "CliNotifyTest.moc"
