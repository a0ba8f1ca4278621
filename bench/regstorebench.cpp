// Times the registry store on a store the size of a real Wine prefix.
//   kalpenor-regstorebench generate FOLDER [KEYS] [SEED]  writes system.reg, user.reg and userdef.reg
//   kalpenor-regstorebench parse FOLDER [RUNS]            reading speed of the hives (median of RUNS)
//   kalpenor-regstorebench picker FOLDER                  what the key picker asks, from a cold start
// The generated store is the same for the same KEYS and SEED, on any machine.
#include "platform/RegistryStore.h"
#include "platform/linux/FileBytes.h"
#include "platform/linux/RegistryKey.h"
#include "platform/linux/WineHiveFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Platform;

namespace {

// A generator of our own, so that the store does not depend on the standard library's.
class Random
{
public:
    explicit Random(quint64 seed)
        : m_state(seed * 0x9E3779B97F4A7C15ULL + 1)
    {}
    quint64 next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    int below(int n) { return int(next() % quint64(n)); }

private:
    quint64 m_state;
};

const char* const kSyllables[] = {"Win",   "dows", "Sys", "tem",   "Net", "work", "Font", "Cache", "Shell", "Print",
                                  "Audio", "Disp", "lay", "Class", "Ser", "vice", "Drv",  "Mgr",   "Key",   "Data"};

QString randomName(Random& random)
{
    QString name;
    const int parts = 1 + random.below(3);
    for (int i = 0; i < parts; ++i)
        name += QLatin1String(kSyllables[random.below(20)]);
    switch (random.below(20)) {
    case 0:
        name += QStringLiteral(" %1").arg(random.below(1000));
        break;
    case 1:
        name += QString::fromUtf16(u"é"); // written as \x escapes, as Wine does
        break;
    default:
        name += QString::number(random.below(100));
    }
    return name;
}

QString guid(Random& random)
{
    const quint64 a = random.next();
    const quint64 b = random.next();
    return QStringLiteral("{%1-%2-%3-%4-%5}")
        .arg(quint32(a), 8, 16, QChar(u'0'))
        .arg(quint16(a >> 32), 4, 16, QChar(u'0'))
        .arg(quint16(a >> 48), 4, 16, QChar(u'0'))
        .arg(quint16(b), 4, 16, QChar(u'0'))
        .arg(b >> 16, 12, 16, QChar(u'0'))
        .toUpper();
}

// A few values of the kinds a prefix holds: strings (paths with backslashes among them), numbers, binary
// data long enough to go on over several lines.
void addValues(Random& random, RegistryKey& key, int count)
{
    for (int i = 0; i < count; ++i) {
        RegistryValue value;
        value.name = i == 0 && random.below(3) == 0 ? QString() : randomName(random);
        const int kind = random.below(100);
        if (kind < 55) {
            value.type = RegType::Sz;
            value.data = utf16Data(QStringLiteral("C:\\windows\\system32\\%1.dll").arg(randomName(random)));
        } else if (kind < 60) {
            value.type = RegType::ExpandSz;
            value.data = utf16Data(QStringLiteral("%SystemRoot%\\%1").arg(randomName(random)));
        } else if (kind < 63) {
            value.type = RegType::MultiSz;
            value.data = utf16Data(randomName(random) + QChar() + randomName(random) + QChar());
        } else if (kind < 85) {
            value.type = RegType::Dword;
            const quint32 number = quint32(random.next());
            value.data = QByteArray(reinterpret_cast<const char*>(&number), 4);
        } else if (kind < 90) {
            value.type = RegType::Qword;
            const quint64 number = random.next();
            value.data = QByteArray(reinterpret_cast<const char*>(&number), 8);
        } else {
            value.type = RegType::Binary;
            value.data.resize(8 + random.below(120));
            for (char& byte : value.data)
                byte = char(random.next());
        }
        key.setValue(value);
    }
}

// keys keys below root: a branch of wide keys, then a tree of random depth.
void growTree(Random& random, RegistryKey& root, int keys)
{
    std::vector<RegistryKey*> parents{&root};
    for (int made = 0; made < keys; ++made) {
        RegistryKey* parent = parents[size_t(random.below(int(parents.size())))];
        RegistryKey& key =
            parent->ensureSubKey(randomName(random), WineHiveFormat::fileTimeFromUnix(1700000000 + made));
        addValues(random, key, random.below(7));
        if (parents.size() < 4000 || random.below(4) == 0)
            parents.push_back(&key);
    }
}

bool writeHive(const QString& path, const RegistryKey& root, QByteArrayView relativeTo)
{
    QFile file(path);
    const QByteArray bytes = WineHiveFormat::serialize(root, relativeTo);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    std::printf("%s: %.1f MB\n", qPrintable(path), bytes.size() / 1e6);
    return true;
}

int generate(const QString& folder, int keys, quint64 seed)
{
    Random random(seed);
    QDir().mkpath(folder);
    // system.reg: 70 % of the keys, among them a CLSID key of 10,000 sub-keys (each with a server under it)
    // and the view of HKEY_CURRENT_CONFIG; user.reg 25 %, userdef.reg the rest.
    RegistryKey machine;
    RegistryKey& software = machine.ensureSubKey(QStringLiteral("Software"), 0);
    RegistryKey& classes = software.ensureSubKey(QStringLiteral("Classes"), 0);
    RegistryKey& clsid = classes.ensureSubKey(QStringLiteral("CLSID"), 0);
    const int wide = std::min(10000, keys / 10);
    for (int i = 0; i < wide; ++i) {
        RegistryKey& id = clsid.ensureSubKey(guid(random), WineHiveFormat::fileTimeFromUnix(1600000000 + i));
        addValues(random, id, 1);
        addValues(random, id.ensureSubKey(QStringLiteral("InprocServer32"), 0), 2);
    }
    machine.ensureSubKey(QStringLiteral("System"), 0)
        .ensureSubKey(QStringLiteral("CurrentControlSet"), 0)
        .ensureSubKey(QStringLiteral("Hardware Profiles"), 0)
        .ensureSubKey(QStringLiteral("Current"), 0);
    growTree(random, classes, keys * 15 / 100);
    growTree(random, software, keys * 70 / 100 - 2 * wide - keys * 15 / 100);
    RegistryKey user;
    growTree(random, user, keys * 25 / 100);
    RegistryKey userDefault;
    growTree(random, userDefault, keys * 5 / 100);
    const bool written = writeHive(folder + "/system.reg", machine, "\\\\Machine") &&
                         writeHive(folder + "/user.reg", user, "\\\\User\\\\S-1-5-21-0-0-0-1000") &&
                         writeHive(folder + "/userdef.reg", userDefault, "\\\\User\\\\.Default");
    return written ? 0 : 1;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int parse(const QString& folder, int runs)
{
    std::vector<QByteArray> hives;
    qint64 total = 0;
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
        QString reason;
        const std::optional<QByteArray> bytes = readWholeFile(folder + u'/' + QLatin1String(name), &reason);
        if (!bytes) {
            std::fprintf(stderr, "%s: %s\n", name, qPrintable(reason));
            return 1;
        }
        hives.push_back(*bytes);
        total += bytes->size();
    }
    // Reading and freeing the trees are timed apart: the store keeps what it reads.
    std::vector<double> times;
    std::vector<double> freeTimes;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        std::vector<std::unique_ptr<RegistryKey>> trees;
        for (const QByteArray& bytes : hives)
            trees.push_back(WineHiveFormat::parse(bytes, QStringLiteral("bench.reg")));
        times.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        trees.clear();
        freeTimes.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double ms = median(times);
    std::printf("| reading %.1f MB of hives | %.0f ms | %.0f MB/s |\n", total / 1e6, ms, total / 1e3 / ms);
    std::printf("| freeing what was read | %.0f ms | |\n", median(freeTimes));
    return 0;
}

int picker(const QString& folder)
{
    qputenv("KALPENOR_REGISTRY", QFile::encodeName(folder));
    RegistryStore& store = registryStore();
    QElapsedTimer timer;

    // The first level: the four roots and their direct sub-keys, each asked whether it has sub-keys of its own.
    timer.start();
    int shown = 0;
    for (const RootKey root : {RootKey::ClassesRoot, RootKey::CurrentUser, RootKey::LocalMachine, RootKey::Users}) {
        const QStringList names = store.subKeyNames(root, QString()).value_or(QStringList());
        for (const QString& name : names)
            shown += int(store.subKeyNames(root, name).value_or(QStringList()).size() > 0) + 1;
    }
    std::printf("| first level of the picker (%d keys) | %.0f ms |\n", shown, timer.nsecsElapsed() / 1e6);

    timer.start();
    const QStringList ids =
        store.subKeyNames(RootKey::LocalMachine, "Software\\Classes\\CLSID").value_or(QStringList());
    std::printf("| listing a key of %lld sub-keys | %.0f ms |\n", static_cast<long long>(ids.size()),
                timer.nsecsElapsed() / 1e6);

    // Expanding that key in the picker: each sub-key shown is asked whether it has sub-keys (its expand mark).
    timer.start();
    int marks = 0;
    for (const QString& id : ids)
        marks += store.subKeyNames(RootKey::LocalMachine, "Software\\Classes\\CLSID\\" + id)
                         .value_or(QStringList())
                         .isEmpty()
                     ? 0
                     : 1;
    std::printf("| expand marks of a key of %lld sub-keys (%d marked) | %.0f ms |\n",
                static_cast<long long>(ids.size()), marks, timer.nsecsElapsed() / 1e6);

    // A list of keys to check, half of them missing, spread over the hives and the views.
    QList<std::pair<RootKey, QString>> keys;
    for (qsizetype i = 0; i < 250 && !ids.isEmpty(); ++i) {
        const QString id = ids[(i * 37) % ids.size()];
        keys.append({i % 2 ? RootKey::ClassesRoot : RootKey::LocalMachine,
                     (i % 2 ? QStringLiteral("CLSID\\") : QStringLiteral("Software\\Classes\\CLSID\\")) + id});
        keys.append({i % 3 ? RootKey::CurrentUser : RootKey::Users, (i % 3 ? QString() : QStringLiteral(".DEFAULT\\")) +
                                                                        QStringLiteral("Software\\Missing%1").arg(i)});
    }
    timer.start();
    int found = 0;
    for (const auto& [root, path] : keys)
        found += store.canOpenForRead(root, path) ? 1 : 0;
    std::printf("| %lld canOpenForRead (%d found) | %.0f ms |\n", static_cast<long long>(keys.size()), found,
                timer.nsecsElapsed() / 1e6);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == "generate")
        return generate(args[2], args.size() > 3 ? args[3].toInt() : 100000,
                        args.size() > 4 ? args[4].toULongLong() : 20261214);
    if (args.size() >= 3 && args[1] == "parse")
        return parse(args[2], args.size() > 3 ? args[3].toInt() : 5);
    if (args.size() >= 3 && args[1] == "picker")
        return picker(args[2]);
    std::fprintf(stderr, "usage: kalpenor-regstorebench generate|parse|picker FOLDER [...]\n");
    return 2;
}
