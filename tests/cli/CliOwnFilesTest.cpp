/*
 * Crosses every Place (a file a program reads back, the setup around it, the command that reads it
 * and its expected exit code) with every Kind of file that must be refused: a fifo, a link to a
 * fifo, a folder and a 4 GiB sparse file. For each pair, the Place is prepared, its file is
 * replaced by the Kind, and the program runs through bounded, which caps it at 2 GiB of address
 * space and 60 s. SetUp sends the state, config and data folders, the registry, the bus and
 * systemctl into the test's temporary folder, so the runs touch nothing else.
 */
#include "CliRun.h"
#include "EnvironmentOverride.h"
#include "PrivateRuntimeDir.h"
#include "TempRegistry.h"
#include "TestFiles.h"
#include "util/MainMsg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The files the programs read back (the undo's manifest, the schedule's record and timer, a hive) replaced by
// what must never hang them nor fill their memory: each run ends promptly and says why the file was refused.
namespace {

using TestFiles::writeFile;

// Only there so that a hang fails the test instead of blocking the suite; a sound run takes a second.
constexpr int kHangMs = 60000;
// A run that reads such a file whole fails here instead of taking the machine's memory.
constexpr rlim_t kMemoryLimit = rlim_t(2) << 30;

// The program is taken from the test binary's folder. If it times out, it is killed, the failure
// is recorded and an empty result is returned.
ToolRun bounded(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProgram(QCoreApplication::applicationDirPath() + '/' + program);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    // The modifier runs in the child between fork and exec, so the 2 GiB limit (2 << 30 bytes)
    // binds only the program under test.
    p.setChildProcessModifier([] {
        const rlimit limit{kMemoryLimit, kMemoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    p.start();
    if (!p.waitForFinished(kHangMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << ' ' << args.join(' ').toStdString() << " still runs";
        return {};
    }
    // A child ended by a signal, as one that runs out of memory can be, fails here whatever its
    // exit code.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << args.join(' ').toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

struct Kind
{
    const char* name;
    std::function<void(const QString& path)> put; // puts it at path, in place of what was there
    // The text the output must contain; the sparse file's reason is a literal phrase rather than a
    // message entry.
    QStringView reason;
};

void fifo(const QString& path)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

const Kind kKinds[] = {
    {"Fifo", fifo, MainMsg::sNotARegularFile},
    {"LinkToFifo",
     [](const QString& path) {
         fifo(path + ".fifo");
         // The link is what sits at the path. The fifo it names lies beside it with a .fifo
         // suffix, and the expected reason is the same as for a bare fifo.
         ASSERT_TRUE(QFile::link(path + ".fifo", path));
     },
     MainMsg::sNotARegularFile},
    {"Folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, MainMsg::sReasonIsAFolder},
    {"HugeSparse",
     [](const QString& path) {
         ASSERT_TRUE(writeFile(path, "x"));
         // This gives a 4 GiB length (4 << 30 bytes) with no data written, twice the memory cap,
         // so a reader that loads the file whole hits the limit.
         ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(4) << 30), 0);
     },
     u"trop volumineux"},
};

// The declaration is needed because Place holds functions taking OwnFiles&, while OwnFiles is
// parameterised on Place.
class OwnFiles;

struct Place
{
    const char* name;
    const char* file; // under the test's folder
    std::function<void(OwnFiles&)> prepare;
    const char* program;
    std::function<QStringList(OwnFiles&)> args;
    int exitCode;
    bool saysWhy; // the run names the refusal (a list that leaves the copy out stays quiet)
};

class OwnFiles : public ::testing::TestWithParam<std::tuple<Place, Kind>>
{
public:
    QString path(const QString& name) const { return m_work.filePath(name); }
    // It is public so the free prepare and args functions can fill it in and read it back.
    QString descriptor;

protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        m_env.set("XDG_STATE_HOME", QFile::encodeName(path("state")));
        m_env.set("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
        m_env.set("XDG_DATA_HOME", QFile::encodeName(path("data")));
        // The address names a socket that is never created, so no real session bus is reached.
        m_env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(path("no-bus")));
        // No user manager: systemctl is the test's and answers that there is none.
        m_env.set("PATH", QFile::encodeName(path("bin")) + ':' + qgetenv("PATH"));
        ASSERT_TRUE(writeFile(path("bin/systemctl"), "#!/bin/sh\necho 'Failed to connect to bus' >&2\nexit 1\n"));
        ASSERT_TRUE(QFile::setPermissions(path("bin/systemctl"), QFile::ReadOwner | QFile::ExeOwner));
        // Both programs keep their hive under this folder, where user.reg appears once a key is
        // added.
        m_env.set("KALPENOR_REGISTRY", QFile::encodeName(path("registry")));
        ASSERT_TRUE(QDir().mkpath(path("registry")));
    }

    QTemporaryDir m_work;
    EnvironmentOverride m_env;
    PrivateRuntimeDir m_runtime;
};

const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Essai");

void undoCopy(OwnFiles& t)
{
    // The manifest, which the Kind replaces, is the only file left out of this undo copy.
    ASSERT_TRUE(QDir().mkpath(t.path("state/Kalpenor/undo/20260101-120000-000")));
    ASSERT_TRUE(writeFile(t.path("state/Kalpenor/undo/20260101-120000-000/after")));
}

void savedKey(OwnFiles& t)
{
    ASSERT_EQ(bounded("kalpenor-reg", {"ADD", kKey, "/v", "v", "/d", "saved", "/f"}).exitCode, 0);
    ASSERT_EQ(bounded("kalpenor-cli", {"save", "--dest", t.path("saves"), "--name", "Essai", "--key", kKey}).exitCode,
              0);
    // list prints one tab-separated line per save; its fourth field is the descriptor that
    // RestoreRegistry passes back.
    t.descriptor = bounded("kalpenor-cli", {"list", t.path("saves")}).out.trimmed().section('\t', 3);
    ASSERT_FALSE(t.descriptor.isEmpty());
    // The hive is removed so its path is free for the Kind, since mkfifo and mkdir fail on an
    // existing name.
    ASSERT_TRUE(QFile::remove(t.path("registry/user.reg")));
}

void storeWithKey(OwnFiles& t)
{
    ASSERT_EQ(bounded("kalpenor-reg", {"ADD", kKey, "/v", "v", "/d", "saved", "/f"}).exitCode, 0);
    ASSERT_TRUE(QFile::remove(t.path("registry/user.reg")));
}

const Place kPlaces[] = {
    {"UndoList", "state/Kalpenor/undo/20260101-120000-000/manifest", undoCopy, "kalpenor-cli",
     [](OwnFiles&) {
         return QStringList{"undo", "--list"};
     },
     3, false},
    {"Undo", "state/Kalpenor/undo/20260101-120000-000/manifest", undoCopy, "kalpenor-cli",
     [](OwnFiles&) { return QStringList{"undo"}; }, 3, true},
    {"UndoAfter", "state/Kalpenor/undo/20260101-120000-000/after",
     [](OwnFiles& t) {
         // A minimal manifest lets undo go on to read after, which is the file the Kind replaces
         // here.
         ASSERT_TRUE(writeFile(t.path("state/Kalpenor/undo/20260101-120000-000/manifest"), "kalpenor-undo 1\nend\n"));
     },
     "kalpenor-cli", [](OwnFiles&) { return QStringList{"undo"}; }, 3, true},
    {"ScheduleLastRun", "state/Kalpenor/schedule/last-run",
     [](OwnFiles& t) { ASSERT_TRUE(QDir().mkpath(t.path("state/Kalpenor/schedule"))); }, "kalpenor-cli",
     [](OwnFiles&) {
         // schedule status still ends with 0 here, but it must name the refusal.
         return QStringList{"schedule", "status"};
     },
     0, true},
    {"ScheduleTimer", "config/systemd/user/kalpenor-save.timer",
     [](OwnFiles& t) { ASSERT_TRUE(QDir().mkpath(t.path("config/systemd/user"))); }, "kalpenor-cli",
     [](OwnFiles&) {
         return QStringList{"schedule", "status"};
     },
     0, true},
    {"RegQuery", "registry/user.reg", storeWithKey, "kalpenor-reg",
     [](OwnFiles&) {
         return QStringList{"QUERY", kKey};
     },
     1, true},
    {"SaveKey", "registry/user.reg", storeWithKey, "kalpenor-cli",
     [](OwnFiles& t) { return QStringList{"save", "--dest", t.path("saves"), "--name", "Essai", "--key", kKey}; }, 3,
     true},
    {"RestoreRegistry", "registry/user.reg", savedKey, "kalpenor-cli",
     [](OwnFiles& t) {
         // The restore targets the same registry folder whose hive the Kind replaced.
         return QStringList{"restore",          t.path("saves"), t.descriptor,
                            "--overwrite-keys", "--registry",    t.path("registry")};
     },
     3, true},
};

// gtest uses this to show a failing case as its two names instead of raw bytes.
void PrintTo(const std::tuple<Place, Kind>& row, std::ostream* out)
{
    *out << std::get<0>(row).name << ' ' << std::get<1>(row).name;
}

TEST_P(OwnFiles, RefusedPromptlyWithWhy)
{
    const auto& [place, kind] = GetParam();
    place.prepare(*this);
    // An ASSERT inside a helper returns only from that helper, so a setup failure is checked for
    // here before the run.
    if (HasFatalFailure())
        return;
    kind.put(path(place.file));
    if (HasFatalFailure())
        return;
    const QStringList args = place.args(*this);
    const ToolRun run = bounded(place.program, args);
    // The reason may come on either stream.
    const QString said = run.out + run.err;
    EXPECT_EQ(run.exitCode, place.exitCode) << said.toStdString();
    if (place.saysWhy) {
        EXPECT_TRUE(said.contains(kind.reason)) << said.toStdString();
    }
}

// Eight places by four kinds make 32 cases, named like Undo_Fifo.
INSTANTIATE_TEST_SUITE_P(Readers, OwnFiles,
                         ::testing::Combine(::testing::ValuesIn(kPlaces), ::testing::ValuesIn(kKinds)),
                         [](const ::testing::TestParamInfo<std::tuple<Place, Kind>>& info) {
                             return std::string(std::get<0>(info.param).name) + '_' + std::get<1>(info.param).name;
                         });

} // namespace
