/*
 * Runs one kalpenor-reg command. run calls runCommand, which parses the arguments into a
 * RegCommand and hands it to add, query, remove, exportKey or import. Each opens its own
 * RegistryTransaction, reading to check and writing to change; writers commit at the end and then
 * call finish. Failures travel as RegToolError or RegistryError up to runCommand, which writes one
 * line to err and returns 1. write records a failed output in m_outputFailed, which run turns into
 * exit code 1. confirm is only called while no transaction is open.
 */
#include "RegTool.h"

#include "RegCommand.h"
#include "RegData.h"
#include "RegFileWriter.h"
#include "RegToolError.h"

#include "platform/linux/RegFileReader.h"
#include "platform/linux/RegistryError.h"
#include "platform/linux/RegistryKey.h"
#include "platform/linux/RegistryRoots.h"
#include "platform/linux/RegistryTransaction.h"
#include "util/AtomicFile.h"
#include "util/MainMsg.h"
#include "util/StandardStreams.h"

#include <QFileDevice>
#include <QFileInfo>

#include <vector>

using namespace Platform;
using Mode = RegistryTransaction::Mode;

namespace {

// A parsed key argument: the root and the rest of the path as parseToolKey returns it.
struct KeyArgument
{
    RootKey root = RootKey::None;
    QString path;
};

KeyArgument parseKey(const QString& text)
{
    KeyArgument key;
    // parseToolKey signals an unknown or missing root with RootKey::None, which becomes the
    // invalid-key error.
    key.root = RegistryRoots::parseToolKey(text, &key.path);
    if (key.root == RootKey::None)
        throw RegToolError(MainMsg::sRegInvalidKey.toString());
    return key;
}

QString fullPath(RootKey root, const QString& storedPath)
{
    const QString rootName = RegistryRoots::fullName(root);
    // The root's full name alone for the root itself; otherwise it is joined to the stored path by
    // a backslash.
    return storedPath.isEmpty() ? rootName : rootName + u'\\' + storedPath;
}

QString shownName(const QString& valueName)
{
    // The default value has an empty name and is shown with the default-name text instead.
    return valueName.isEmpty() ? MainMsg::sRegDefaultValueName.toString() : valueName;
}

QString valueLine(const RegistryValue& value)
{
    // Four spaces before and between the fields, giving name, type and data in QUERY's columns.
    const QString gap = QStringLiteral("    ");
    return gap + shownName(value.name) + gap + RegData::typeName(value.type) + gap +
           RegData::toText(value.type, value.data);
}

[[noreturn]] void notFound()
{
    throw RegistryError(RegistryErrorKind::NotFound, MainMsg::sRegNotFound.toString());
}

[[noreturn]] void cancelled()
{
    throw RegToolError(MainMsg::sRegCancelled.toString());
}

QString messageFor(const RegistryError& error)
{
    // Three kinds map to fixed texts; every other kind keeps its own message inside the
    // registry-failure text.
    switch (error.kind()) {
    case RegistryErrorKind::NotFound:
        return MainMsg::sRegNotFound.toString();
    case RegistryErrorKind::AccessDenied:
        return MainMsg::sRegAccessDenied.toString();
    case RegistryErrorKind::InvalidName:
        return MainMsg::sRegInvalidKey.toString();
    case RegistryErrorKind::TooDeep:
    case RegistryErrorKind::CorruptHive:
    case RegistryErrorKind::Io:
    case RegistryErrorKind::BadFile:
    case RegistryErrorKind::Busy:
        break;
    }
    return MainMsg::Format(MainMsg::sRegRegistryFailure, {error.message()});
}

} // namespace

RegTool::RegTool(QIODevice& in, QIODevice& out, QIODevice& err)
    : m_in(in)
    , m_out(out)
    , m_err(err)
{}

int RegTool::run(const QStringList& arguments)
{
    // Reset so that a second run on the same tool starts clean; any failed write turns even a
    // success into exit code 1.
    m_outputFailed = false;
    const int code = runCommand(arguments);
    if (!m_outputFailed)
        return code;
    // Said once, if standard error still takes it; a QUERY or a help cut short is no success.
    m_outputFailed = false;
    if (m_err.isWritable())
        write(m_err, MainMsg::sRegOutputFailed.toString() + u'\n');
    return 1;
}

int RegTool::runCommand(const QStringList& arguments)
{
    try {
        const RegCommand command = RegCommand::parse(arguments);
        // Help and QUERY return 0 without the success line, which only ADD, DELETE, EXPORT and
        // IMPORT print.
        switch (command.operation) {
        case RegCommand::Operation::Help:
            write(m_out, MainMsg::sRegUsage.toString());
            return 0;
        case RegCommand::Operation::Add:
            add(command);
            break;
        case RegCommand::Operation::Query:
            query(command);
            return 0;
        case RegCommand::Operation::Delete:
            remove(command);
            break;
        case RegCommand::Operation::Export:
            exportKey(command);
            break;
        case RegCommand::Operation::Import:
            import(command);
            break;
        }
        write(m_out, MainMsg::sRegSuccess.toString() + u'\n');
        return 0;
    } catch (const RegToolError& error) {
        write(m_err, error.message() + u'\n');
    } catch (const RegistryError& error) {
        write(m_err, messageFor(error) + u'\n');
    }
    return 1;
}

void RegTool::add(const RegCommand& command)
{
    const KeyArgument key = parseKey(command.key);
    // Without /v or /ve, ADD only creates the key.
    if (!command.valueName) {
        RegistryTransaction registry(Mode::Write);
        registry.createKey(key.root, key.path);
        registry.commit();
        finish(registry);
        return;
    }

    // No /t means REG_SZ; a /t name that typeFromName refuses is an invalid type.
    const std::optional<quint32> type =
        command.type ? RegData::typeFromName(*command.type) : std::optional<quint32>(RegType::Sz);
    if (!type)
        throw RegToolError(MainMsg::Format(MainMsg::sRegInvalidType, {*command.type}));
    // Only the first character of /s is taken.
    const std::optional<QChar> separator =
        command.separator ? std::optional<QChar>(command.separator->at(0)) : std::nullopt;
    // The data is checked before any session opens, so text that does not fit its type changes
    // nothing.
    const std::optional<QByteArray> data = RegData::fromText(*type, command.data, separator);
    if (!data)
        throw RegToolError(MainMsg::Format(MainMsg::sRegInvalidData, {RegData::typeName(*type)}));

    if (!command.force) {
        bool exists = false;
        {
            // Never ask while holding the lock: the answer may take its time.
            RegistryTransaction registry(Mode::Read);
            // The value is looked up only when the key exists.
            exists = registry.keyExists(key.root, key.path) &&
                     registry.value(key.root, key.path, *command.valueName).has_value();
        }
        if (exists && !confirm(MainMsg::Format(MainMsg::sRegReplaceValue, {shownName(*command.valueName)})))
            cancelled();
    }
    // The write session starts afresh after the question, and setValue stores the value whether or
    // not it appeared in between.
    RegistryTransaction registry(Mode::Write);
    registry.setValue(key.root, key.path, {*command.valueName, *type, *data});
    registry.commit();
    finish(registry);
}

void RegTool::query(const RegCommand& command)
{
    const KeyArgument key = parseKey(command.key);
    RegistryTransaction registry(Mode::Read);
    const std::optional<QString> stored = registry.storedPath(key.root, key.path);
    if (!stored)
        notFound();
    const QString top = fullPath(key.root, *stored);
    QStringList lines;

    if (!command.recurse) {
        // A leading empty line, then the key's full name, as each block begins.
        lines << QString() << top;
        if (command.valueName) {
            const std::optional<RegistryValue> value = registry.value(key.root, key.path, *command.valueName);
            if (value)
                lines << valueLine(*value);
            else if (command.valueName->isEmpty())
                lines << QStringLiteral("    %1    REG_SZ    %2")
                             .arg(MainMsg::sRegDefaultValueName, MainMsg::sRegValueNotSet);
            else
                notFound();
            lines << QString();
        } else {
            // Values first, then a blank line, then each sub-key's full path.
            for (const RegistryValue& value : registry.values(key.root, key.path))
                lines << valueLine(value);
            lines << QString();
            for (const QString& name : registry.subKeyNames(key.root, key.path))
                lines << top + u'\\' + name;
        }
    } else {
        // Every key from this one down, with its values (or only the value asked for); the count is of the
        // values and sub-keys found.
        const std::optional<QString> wanted =
            command.valueName ? std::optional<QString>(RegistryKey::foldCase(*command.valueName)) : std::nullopt;
        int matches = 0;
        // Parents first, sub-keys in order, with a stack of its own: no key tree may exhaust the program's.
        struct Pending
        {
            QString path;
            QString shown;
        };
        std::vector<Pending> pending{{*stored, top}};
        while (!pending.empty()) {
            const Pending at = std::move(pending.back());
            pending.pop_back();
            QStringList found;
            for (const RegistryValue& value : registry.values(key.root, at.path)) {
                if (!wanted || RegistryKey::foldCase(value.name) == *wanted)
                    found << valueLine(value);
            }
            // With /v, keys holding no matching value are left out of the listing.
            if (!wanted || !found.isEmpty())
                lines << QString() << at.shown << found;
            // Without /v, each value and each sub-key below the top counts: a top key with two
            // values and one sub-key holding one value gives 2 + (1 + 1) = 4. With /v only
            // matching values count.
            matches += int(found.size()) + (!wanted && at.shown != top ? 1 : 0);
            const QStringList names = registry.subKeyNames(key.root, at.path);
            for (auto it = names.rbegin(); it != names.rend(); ++it)
                pending.push_back({at.path.isEmpty() ? *it : at.path + u'\\' + *it, at.shown + u'\\' + *it});
        }
        // A /v search that matched nothing is NotFound, without the count line.
        if (wanted && matches == 0)
            notFound();
        lines << QString() << MainMsg::Format(MainMsg::sRegEndOfSearch, {matches});
    }
    finish(registry);
    // Output is gathered and written once at the end, so a NotFound thrown part way writes nothing
    // to standard output.
    write(m_out, lines.join(u'\n') + u'\n');
}

void RegTool::remove(const RegCommand& command)
{
    const KeyArgument key = parseKey(command.key);
    // Every check is made and the question built in a read session that closes before asking.
    QString question;
    {
        RegistryTransaction registry(Mode::Read);
        const std::optional<QString> stored = registry.storedPath(key.root, key.path);
        if (!stored)
            notFound();
        if (command.valueName) {
            if (!registry.value(key.root, key.path, *command.valueName))
                notFound();
            question = MainMsg::Format(MainMsg::sRegDeleteValue, {shownName(*command.valueName)});
        } else if (command.allValues) {
            question = MainMsg::Format(MainMsg::sRegDeleteAllValues, {fullPath(key.root, *stored)});
        } else {
            // A root cannot be deleted as a key, though /va still empties its values.
            if (registry.isRootKey(key.root, key.path))
                throw RegistryError(RegistryErrorKind::AccessDenied, MainMsg::sRegAccessDenied.toString());
            question = MainMsg::Format(MainMsg::sRegDeleteKey, {fullPath(key.root, *stored)});
        }
    }
    if (!command.force && !confirm(question))
        cancelled();

    RegistryTransaction registry(Mode::Write);
    if (command.valueName) {
        // Checked again in the write session, since the value or key may have gone while the
        // question waited.
        if (!registry.deleteValue(key.root, key.path, *command.valueName))
            notFound();
    } else if (command.allValues) {
        registry.deleteAllValues(key.root, key.path);
    } else if (!registry.deleteKey(key.root, key.path)) {
        notFound();
    }
    registry.commit();
    finish(registry);
}

void RegTool::exportKey(const RegCommand& command)
{
    const KeyArgument key = parseKey(command.key);
    QByteArray bytes;
    {
        RegistryTransaction registry(Mode::Read);
        // The whole file is built in memory, and the read session is closed before any question
        // about overwriting.
        bytes = RegFileWriter::exportKey(registry, key.root, key.path);
        finish(registry);
    }
    // /y skips the question; without it, an existing file is replaced only after a yes.
    if (QFileInfo::exists(command.file) && !command.overwriteFile &&
        !confirm(MainMsg::Format(MainMsg::sRegReplaceFile, {command.file})))
        cancelled();
    QString reason;
    // AtomicFile fills reason on failure, and it joins the cannot-write text.
    if (!AtomicFile::write(command.file, bytes, &reason))
        throw RegToolError(MainMsg::Format(MainMsg::sWithReason,
                                           {MainMsg::Format(MainMsg::sRegCannotWriteFile, {command.file}), reason}));
}

void RegTool::import(const RegCommand& command)
{
    // Read as a stream into one session: a file that cannot be read to its end leaves it uncommitted, so
    // nothing changes, and memory does not grow with the file's size.
    try {
        RegFileReader reader(command.file, true);
        RegistryTransaction registry(Mode::Write);
        // Changes apply in the order the file gives them; a RegistryError from any of them leaves
        // before commit and reaches runCommand.
        reader.read([&registry](const RegFileChange& change) {
            switch (change.kind) {
            case RegFileChange::Kind::CreateKey:
                registry.createKey(change.root, change.path);
                break;
            case RegFileChange::Kind::DeleteKey:
                registry.deleteKey(change.root, change.path);
                break;
            case RegFileChange::Kind::SetValue:
                registry.setValue(change.root, change.path, change.value);
                break;
            case RegFileChange::Kind::DeleteValue:
                registry.deleteValue(change.root, change.path, change.value.name);
                break;
            }
        });
        registry.commit();
        finish(registry);
    } catch (const RegFileUnreadable& error) {
        throw RegToolError(MainMsg::Format(
            MainMsg::sWithReason, {MainMsg::Format(MainMsg::sRegCannotReadFile, {command.file}), error.reason}));
    }
}

bool RegTool::confirm(const QString& question)
{
    for (;;) {
        write(m_out, question + u' ');
        const QByteArray line = m_in.isReadable() ? m_in.readLine() : QByteArray();
        // An empty read means end of input or no readable input; a bare Enter still reads a line
        // break and asks again.
        if (line.isEmpty()) {
            write(m_out, QStringLiteral("\n"));
            return false; // no one to answer, as when run hidden: No
        }
        const QString answer = QString::fromUtf8(line).trimmed();
        // Any non-empty prefix of the yes or no word counts, in any case: with Oui, o and OU both
        // mean yes. Anything else repeats the question.
        if (!answer.isEmpty() && MainMsg::sRegYes.startsWith(answer, Qt::CaseInsensitive))
            return true;
        if (!answer.isEmpty() && MainMsg::sRegNo.startsWith(answer, Qt::CaseInsensitive))
            return false;
    }
}

void RegTool::finish(RegistryTransaction& registry) const
{
    // Called after commit, so only sessions whose work is done leave their hives unfreed.
    if (m_exitsAfterRun)
        registry.releaseHivesWithoutFreeing();
}

void RegTool::write(QIODevice& device, const QString& text)
{
    // Only out and err can be terminals; any other device is written as is.
    const bool terminal = &device == &m_out ? m_outIsTerminal : &device == &m_err && m_errIsTerminal;
    const QByteArray bytes = (terminal ? StandardStreams::escapeControls(text) : text).toUtf8();
    bool written = device.write(bytes) == bytes.size();
    // File devices are flushed here so that a failed write shows now rather than at close.
    if (auto* file = qobject_cast<QFileDevice*>(&device))
        written = file->flush() && written && file->error() == QFileDevice::NoError;
    // A failure is only recorded; the command goes on, and run reports it.
    if (!written)
        m_outputFailed = true;
}
