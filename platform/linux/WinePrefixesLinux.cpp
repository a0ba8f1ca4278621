/*
 * Finds the Wine prefixes under a Linux home. These are the plain Wine ones named by WINEPREFIX
 * and ~/.wine, and those kept by Steam, Bottles and Lutris; a folder counts as a prefix only when
 * it holds the three hive files. Steam's library list and game names come from its KeyValues
 * files, read by a small tokenizer and a recursive block reader. Bottles' names and Lutris' names
 * and prefix paths come from a line-based reader of simple YAML. findWinePrefixes builds the
 * places from home and the XDG variables once, gathers each program's group, and keeps the first
 * entry met for each canonical folder.
 */
#include "platform/WinePrefixes.h"

#include "util/NativeName.h"
#include "util/RegularFile.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

// The files read here are a few kilobytes; anything far larger is no such file.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;
// Steam's files nest three or four levels; a deeper one is not read (nor allowed to exhaust the stack).
constexpr int kMaxVdfDepth = 32;

QByteArray native(const QString& path)
{
    return NativeName::toNative(path);
}

bool isFolder(const QString& path)
{
    return NativeName::isDir(path);
}

bool isRegularFile(const QString& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as one; a failed stat counts
    // as no file.
    return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool holdsHives(const QString& folder)
{
    // All three hives must be regular files; a folder lacking userdef.reg is not taken as a
    // prefix.
    return isRegularFile(folder + QLatin1String("/system.reg")) && isRegularFile(folder + QLatin1String("/user.reg")) &&
           isRegularFile(folder + QLatin1String("/userdef.reg"));
}

// A small regular file, whole; nothing for anything else. Never blocks on a pipe or device put in its place.
std::optional<QByteArray> readSmallFile(const QString& path)
{
    return Utils::ReadBoundedFile(native(path), kMaxFileSize);
}

// The names in a folder, "." and ".." left out; none when it cannot be read.
QStringList folderEntries(const QString& folder)
{
    QStringList names;
    // A folder that is missing or cannot be opened gives an empty list, so callers can probe
    // folders that may not exist.
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            names << NativeName::fromNative(name);
    }
    ::closedir(dir);
    // readdir gives no set order; sorting makes the found prefixes, and which of two duplicates is
    // kept later, the same from run to run.
    names.sort();
    return names;
}

// An absolute path without repeated or trailing delimiters; empty for a relative one.
QString cleanAbsolute(QString path)
{
    // Empty is the "skip this" answer that every caller checks for.
    if (!path.startsWith(u'/'))
        return {};
    // replace takes non-overlapping pairs, so "///" needs two rounds: "//a///b/" becomes "/a//b/",
    // then "/a/b/", and the chop below gives "/a/b"; "/" alone stays "/".
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Text read from another program's file, made fit for one line.
QString oneLine(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    for (QChar& c : text) {
        // Tabs, newlines and other control characters become spaces, and simplified then collapses
        // and trims them: "Half\tLife\n" gives "Half Life".
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text.simplified();
}

// --- Valve's KeyValues text (libraryfolders.vdf, appmanifest_*.acf) ---

struct VdfNode
{
    // A block entry has node set and value empty; a plain entry has value and a null node. Callers
    // tell them apart by node.
    struct Entry
    {
        QByteArray key;
        QByteArray value;              // when no children
        std::unique_ptr<VdfNode> node; // when a block
    };
    std::vector<Entry> entries;

    // The first entry with that key, case ignored; a later duplicate is never found.
    const Entry* find(QByteArrayView key) const
    {
        for (const Entry& e : entries) {
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return &e;
        }
        return nullptr;
    }
};

class VdfReader
{
public:
    // Only a reference to text is kept, so the bytes must outlive the reader; readVdf uses it
    // within one expression.
    explicit VdfReader(const QByteArray& text)
        : m_text(text)
    {}

    // The whole text as one block; nothing when it is not KeyValues text from end to end.
    std::unique_ptr<VdfNode> read()
    {
        auto root = std::make_unique<VdfNode>();
        // The top level is read as unclosed: it must run to the end of the text, and a stray '}'
        // fails the whole read.
        if (!readBlock(*root, 0, false))
            return nullptr;
        return root;
    }

private:
    enum class Token
    {
        End,
        Open,
        Close,
        Text,
        Bad
    };

    // Skips blanks and // comments and gives one token; only Text writes to *text.
    Token next(QByteArray* text)
    {
        for (;;) {
            while (m_at < m_text.size() && isSpace(m_text[m_at]))
                ++m_at;
            // The comment runs to the newline, which the next round skips as a blank.
            if (m_at + 1 < m_text.size() && m_text[m_at] == '/' && m_text[m_at + 1] == '/') {
                while (m_at < m_text.size() && m_text[m_at] != '\n')
                    ++m_at;
                continue;
            }
            break;
        }
        if (m_at >= m_text.size())
            return Token::End;
        const char c = m_text[m_at];
        if (c == '{' || c == '}') {
            ++m_at;
            return c == '{' ? Token::Open : Token::Close;
        }
        text->clear();
        if (c == '"') {
            for (++m_at; m_at < m_text.size(); ++m_at) {
                char d = m_text[m_at];
                if (d == '"') {
                    ++m_at;
                    return Token::Text;
                }
                // \n and \t become their control characters and any other escaped byte stands for
                // itself, so \" gives a quote. A backslash as the last byte is kept and the loop
                // then ends as Bad.
                if (d == '\\' && m_at + 1 < m_text.size()) {
                    d = m_text[++m_at];
                    d = d == 'n' ? '\n' : d == 't' ? '\t' : d;
                }
                text->append(d);
            }
            return Token::Bad; // no closing quote
        }
        // A bare word (Steam writes some numbers unquoted).
        while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != '"' && m_text[m_at] != '{' &&
               m_text[m_at] != '}')
            text->append(m_text[m_at++]);
        // A bare word always holds at least one byte, since the byte at m_at is none of blank,
        // quote or brace.
        return Token::Text;
    }

    // A conditional ("[$LINUX]") after a value or block: its platform is not looked at.
    static bool isCondition(const QByteArray& text) { return text.startsWith('[') && text.endsWith(']'); }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Reads key/value pairs into node. End is allowed only when closed is false (the top level)
    // and Close only when it is true (inside braces), so unbalanced braces fail either way.
    bool readBlock(VdfNode& node, int depth, bool closed)
    {
        QByteArray key;
        for (;;) {
            switch (next(&key)) {
            case Token::End:
                return !closed;
            case Token::Close:
                return closed;
            case Token::Open:
            case Token::Bad:
                return false;
            case Token::Text:
                break;
            }
            // A bracketed text in key position is passed over, which drops a condition standing
            // after a value or block, as in "key" "value" "[$LINUX]".
            if (isCondition(key))
                continue;
            VdfNode::Entry entry;
            entry.key = key;
            QByteArray value;
            switch (next(&value)) {
            case Token::Text:
                entry.value = value;
                break;
            case Token::Open:
                // The root is depth 0, so blocks nest at most 31 deep below it; one more fails the
                // read instead of recursing further.
                if (depth + 1 >= kMaxVdfDepth)
                    return false;
                entry.node = std::make_unique<VdfNode>();
                if (!readBlock(*entry.node, depth + 1, true))
                    return false;
                break;
            // A key followed by End, Close or Bad has no value and fails the whole text.
            default:
                return false;
            }
            node.entries.push_back(std::move(entry));
        }
    }

    const QByteArray& m_text;
    qsizetype m_at = 0;
};

std::unique_ptr<VdfNode> readVdf(const QString& path)
{
    const std::optional<QByteArray> text = readSmallFile(path);
    // An unreadable, oversized or malformed file all give nullptr, and callers then see no
    // entries.
    return text ? VdfReader(*text).read() : nullptr;
}

// The libraries a libraryfolders.vdf lists: "0" { "path" "..." } now, "1" "..." in older Steam.
QStringList listedLibraries(const QString& steamRoot)
{
    QStringList libraries;
    const std::unique_ptr<VdfNode> root = readVdf(steamRoot + QLatin1String("/steamapps/libraryfolders.vdf"));
    // Key lookups are case-insensitive, as find does.
    const VdfNode::Entry* folders = root ? root->find("libraryfolders") : nullptr;
    if (!folders || !folders->node)
        return libraries;
    for (const VdfNode::Entry& e : folders->node->entries) {
        bool number = false;
        // Only numbered entries name libraries; other keys at this level are skipped. toUInt
        // refuses "-1" and any other non-number.
        e.key.toUInt(&number);
        if (!number)
            continue;
        QByteArray path = e.value;
        if (e.node) {
            const VdfNode::Entry* p = e.node->find("path");
            // A block without "path", or with "path" as a block, gives an empty path, which
            // cleanAbsolute turns into a skip.
            path = p && !p->node ? p->value : QByteArray();
        }
        // Relative library paths are dropped.
        const QString folder = cleanAbsolute(NativeName::fromNative(path));
        if (!folder.isEmpty())
            libraries << folder;
    }
    return libraries;
}

// The game's name in an appmanifest_<appid>.acf; empty when it has none.
QString manifestName(const QString& path)
{
    const std::unique_ptr<VdfNode> root = readVdf(path);
    const VdfNode::Entry* state = root ? root->find("AppState") : nullptr;
    const VdfNode::Entry* name = state && state->node ? state->node->find("name") : nullptr;
    // A "name" that is a block, or a missing AppState, gives an empty name.
    return name && !name->node ? oneLine(name->value) : QString();
}

// --- The simple YAML of bottle.yml and Lutris' game files ---

// The scalar after "key:", unquoted; nothing for no value, a null, or what is not a plain scalar.
std::optional<QByteArray> yamlScalar(QByteArray value)
{
    value = value.trimmed();
    // Inside single quotes '' stands for one quote, so 'It''s' gives It's. Text after the closing
    // quote is ignored, and an unclosed quote gives nothing.
    if (value.startsWith('\'')) {
        QByteArray out;
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (value[i] == '\'') {
                if (i + 1 < value.size() && value[i + 1] == '\'') {
                    out += '\'';
                    ++i;
                    continue;
                }
                return out;
            }
            out += value[i];
        }
        return std::nullopt;
    }
    // Double quotes take the same small escape set as the KeyValues reader: \n, \t, or the escaped
    // byte itself.
    if (value.startsWith('"')) {
        QByteArray out;
        for (qsizetype i = 1; i < value.size(); ++i) {
            char c = value[i];
            if (c == '"')
                return out;
            if (c == '\\' && i + 1 < value.size()) {
                c = value[++i];
                c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
            }
            out += c;
        }
        return std::nullopt;
    }
    // A comment ends a plain scalar.
    if (const qsizetype hash = value.indexOf(" #"); hash >= 0)
        value = value.left(hash).trimmed();
    // Each of YAML's null spellings, like an empty value, counts as no value.
    if (value.isEmpty() || value == "~" || value == "null" || value == "Null" || value == "NULL")
        return std::nullopt;
    // Block, flow, anchors, aliases and tags are not what these files hold for the keys read here.
    if (std::string_view("|>{[&*!%@`").find(value[0]) != std::string_view::npos)
        return std::nullopt;
    // A plain scalar is returned as trimmed, with any " #" comment cut off.
    return value;
}

// The scalars of a YAML text: section "" holds the top-level keys, another section the keys right under it.
struct YamlKeys
{
    // key "section/key" or "key"
    QList<std::pair<QByteArray, QByteArray>> values;

    // The first pair with that key wins.
    std::optional<QByteArray> value(QByteArrayView key) const
    {
        for (const auto& [k, v] : values) {
            if (k == key)
                return v;
        }
        return std::nullopt;
    }
};

// Reads only two levels: a top-level key with a scalar is stored as "key". A top-level key with no
// value opens a section whose direct children are stored as "section/key"; "game:" then "  prefix:
// /x" gives "game/prefix" = "/x".
YamlKeys readYaml(const QByteArray& text)
{
    YamlKeys keys;
    QByteArray section;
    // The indent of the first key under the current section; keys at any other indent are deeper
    // or stray and are skipped.
    qsizetype childIndent = -1;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        qsizetype indent = 0;
        while (indent < line.size() && line[indent] == ' ')
            ++indent;
        const QByteArray content = line.mid(indent);
        if (content.isEmpty() || content.startsWith('#'))
            continue;
        // A document marker ends the current section.
        if (content == "---" || content == "...") {
            section.clear();
            continue;
        }
        const qsizetype colon = content.indexOf(':');
        // "key:" ends with the colon or has a blank after it; quoted keys are not looked at.
        const bool isKey = colon > 0 && (colon + 1 == content.size() || content[colon + 1] == ' ') && content[0] != '-';
        if (indent == 0) {
            section.clear();
            childIndent = -1;
            if (!isKey)
                continue;
            const QByteArray key = content.left(colon).trimmed();
            const QByteArray rest = content.mid(colon + 1).trimmed();
            // An empty value, or only a comment, opens a section instead of storing a value.
            if (rest.isEmpty() || rest.startsWith('#'))
                section = key;
            else if (const std::optional<QByteArray> v = yamlScalar(rest))
                keys.values.push_back({key, *v});
            continue;
        }
        if (section.isEmpty() || !isKey)
            continue;
        if (childIndent < 0)
            childIndent = indent;
        if (indent != childIndent)
            continue; // deeper: not a key of the section itself
        // yamlScalar trims, so the blank after the colon needs no handling here.
        if (const std::optional<QByteArray> v = yamlScalar(content.mid(colon + 1)))
            keys.values.push_back({section + '/' + content.left(colon).trimmed(), *v});
    }
    return keys;
}

// --- Where each program keeps its prefixes ---

struct Places
{
    QString home;
    QStringList dataHomes;   // $XDG_DATA_HOME, then ~/.local/share
    QStringList configHomes; // $XDG_CONFIG_HOME, then ~/.config
};

// The variable is used only when it holds an absolute path; the fallback follows unless it is the
// same string. XDG_DATA_HOME=/home/u/.local/share/ cleans to the fallback and gives one entry.
QStringList baseFolders(const QProcessEnvironment& environment, const char* variable, const QString& fallback)
{
    QStringList folders;
    const QString chosen = cleanAbsolute(environment.value(QLatin1String(variable)));
    if (!chosen.isEmpty())
        folders << chosen;
    if (!folders.contains(fallback))
        folders << fallback;
    return folders;
}

// The Steam roots and their libraries, each once.
QStringList steamLibraries(const Places& places)
{
    QStringList roots;
    for (const QString& data : places.dataHomes)
        roots << data + QLatin1String("/Steam");
    const QString flatpak = places.home + QLatin1String("/.var/app/com.valvesoftware.Steam");
    roots << places.home + QLatin1String("/.steam/steam") << flatpak + QLatin1String("/.local/share/Steam")
          << flatpak + QLatin1String("/data/Steam");

    QStringList libraries;
    QSet<QString> seen;
    // Duplicates are judged by canonical path, so a root reached through a link and its target
    // count once. The folder is kept in the form first met, and an empty canonical path is
    // skipped.
    const auto add = [&](const QString& folder) {
        const QString canonical = NativeName::canonicalPath(folder);
        if (!canonical.isEmpty() && isFolder(folder) && !seen.contains(canonical)) {
            seen.insert(canonical);
            libraries << folder;
        }
    };
    for (const QString& root : roots) {
        // A missing root is skipped, and its libraryfolders.vdf is not read.
        if (!isFolder(root))
            continue;
        // The root itself is a library, and its vdf usually lists it again; add drops the repeat.
        add(root);
        for (const QString& library : listedLibraries(root))
            add(library);
    }
    return libraries;
}

QList<WinePrefixEntry> steamPrefixes(const Places& places)
{
    QList<WinePrefixEntry> found;
    const QStringList libraries = steamLibraries(places);
    for (const QString& library : libraries) {
        const QString compat = library + QLatin1String("/steamapps/compatdata");
        for (const QString& appId : folderEntries(compat)) {
            // Steam keeps each app's prefix at compatdata/<appid>/pfx.
            const QString prefix = compat + u'/' + appId + QLatin1String("/pfx");
            if (!holdsHives(prefix))
                continue;
            // The game may be installed in another library than its prefix.
            QString game;
            // The first library in order whose manifest gives a name wins.
            for (const QString& other : libraries) {
                game = manifestName(other + QLatin1String("/steamapps/appmanifest_") + appId + QLatin1String(".acf"));
                if (!game.isEmpty())
                    break;
            }
            const QString shownId = NativeName::display(appId);
            found.push_back(
                {QLatin1String("Steam : ") + (game.isEmpty() ? shownId : game + " (" + shownId + ')'), prefix});
        }
    }
    return found;
}

QList<WinePrefixEntry> bottlesPrefixes(const Places& places)
{
    QStringList roots;
    for (const QString& data : places.dataHomes)
        roots << data + QLatin1String("/bottles/bottles");
    // Bottles' Flatpak data folder follows the native ones.
    roots << places.home + QLatin1String("/.var/app/com.usebottles.bottles/data/bottles/bottles");
    QList<WinePrefixEntry> found;
    for (const QString& root : roots) {
        for (const QString& entry : folderEntries(root)) {
            const QString bottle = root + u'/' + entry;
            if (!holdsHives(bottle))
                continue;
            QString name;
            if (const std::optional<QByteArray> yml = readSmallFile(bottle + QLatin1String("/bottle.yml"))) {
                // Only the top-level Name key is read; when it is missing or blank the folder name
                // is used instead.
                if (const std::optional<QByteArray> v = readYaml(*yml).value("Name"))
                    name = oneLine(*v);
            }
            if (name.isEmpty())
                name = NativeName::display(entry);
            found.push_back({QLatin1String("Bottles : ") + name, bottle});
        }
    }
    return found;
}

QList<WinePrefixEntry> lutrisPrefixes(const Places& places)
{
    QStringList folders;
    // Config homes come before data homes, so a game file in both is met first under config.
    for (const QString& config : places.configHomes)
        folders << config + QLatin1String("/lutris/games");
    for (const QString& data : places.dataHomes)
        folders << data + QLatin1String("/lutris/games");
    QList<WinePrefixEntry> found;
    for (const QString& folder : folders) {
        for (const QString& entry : folderEntries(folder)) {
            if (!entry.endsWith(QLatin1String(".yml")))
                continue;
            const std::optional<QByteArray> text = readSmallFile(folder + u'/' + entry);
            if (!text)
                continue;
            const YamlKeys keys = readYaml(*text);
            // Files without a game/prefix scalar are not Wine games and are skipped.
            const std::optional<QByteArray> prefixValue = keys.value("game/prefix");
            if (!prefixValue)
                continue;
            QString prefix = NativeName::fromNative(*prefixValue);
            // Only "~" and "~/..." are expanded: "~/Games/x" becomes home + "/Games/x". "~user/x"
            // stays relative, so cleanAbsolute drops it.
            if (prefix == u'~' || prefix.startsWith(QLatin1String("~/")))
                prefix = places.home + prefix.mid(1);
            prefix = cleanAbsolute(prefix);
            if (prefix.isEmpty() || !holdsHives(prefix))
                continue;
            QString name;
            if (const std::optional<QByteArray> v = keys.value("name"))
                name = oneLine(*v);
            if (name.isEmpty()) {
                // Lutris names the file <game>-<time stamp>.yml.
                name = NativeName::display(entry.chopped(4));
                const qsizetype dash = name.lastIndexOf(u'-');
                if (dash > 0 && dash + 1 < name.size() &&
                    std::all_of(name.cbegin() + dash + 1, name.cend(), [](QChar c) { return c.isDigit(); }))
                    name.truncate(dash);
            }
            found.push_back({QLatin1String("Lutris : ") + name, prefix});
        }
    }
    return found;
}

void sortByName(QList<WinePrefixEntry>& entries)
{
    // Names are compared case-insensitively, and ties go by exact folder text; stable_sort keeps
    // the original order of full ties.
    std::stable_sort(entries.begin(), entries.end(), [](const WinePrefixEntry& a, const WinePrefixEntry& b) {
        const int byName = a.name.compare(b.name, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a.folder < b.folder;
    });
}

} // namespace

// A relative or empty home gives no prefixes at all, since every place is built from it.
QList<WinePrefixEntry> findWinePrefixes(const QString& home, const QProcessEnvironment& environment)
{
    Places places;
    places.home = cleanAbsolute(home);
    if (places.home.isEmpty())
        return {};
    places.dataHomes = baseFolders(environment, "XDG_DATA_HOME", places.home + QLatin1String("/.local/share"));
    places.configHomes = baseFolders(environment, "XDG_CONFIG_HOME", places.home + QLatin1String("/.config"));

    QList<WinePrefixEntry> wine;
    for (const QString& folder :
         {cleanAbsolute(environment.value(QStringLiteral("WINEPREFIX"))), places.home + QLatin1String("/.wine")}) {
        if (!folder.isEmpty() && holdsHives(folder))
            wine.push_back({winePrefixName(folder, places.home), folder});
    }
    // The group order sets which entry survives when two programs reach one folder: plain Wine
    // first, then Steam, Bottles and Lutris.
    QList<QList<WinePrefixEntry>> groups{wine, steamPrefixes(places), bottlesPrefixes(places), lutrisPrefixes(places)};

    QList<WinePrefixEntry> all;
    QSet<QString> seen;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        // The plain Wine group keeps its order, so WINEPREFIX's entry stays first.
        if (g > 0)
            sortByName(groups[g]);
        for (const WinePrefixEntry& entry : groups[g]) {
            const QString canonical = NativeName::canonicalPath(entry.folder);
            // Only the first entry for a canonical folder is kept, and an empty canonical path is
            // skipped.
            if (canonical.isEmpty() || seen.contains(canonical))
                continue;
            seen.insert(canonical);
            all.push_back(entry);
        }
    }
    return all;
}

QList<WinePrefixEntry> findWinePrefixes()
{
    // The variables as their bytes: a folder name that is not UTF-8 still names its folder.
    QProcessEnvironment environment;
    // Only these three variables are read. A variable set but empty is inserted as empty, and
    // cleanAbsolute then drops it.
    for (const char* name : {"WINEPREFIX", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QLatin1String(name), NativeName::fromNative(qgetenv(name)));
    }
    return findWinePrefixes(homeFolder(), environment);
}

QString winePrefixName(const QString& folder, const QString& home)
{
    const QString base = cleanAbsolute(home);
    QString shown = folder;
    // A home of "/" is not shortened, else every path would show as "~/...". With home /home/u,
    // /home/u/.wine shows as "Wine : ~/.wine", while /home/user2 does not match "/home/u/".
    if (!base.isEmpty() && base != QLatin1String("/")) {
        if (folder == base)
            shown = QStringLiteral("~");
        else if (folder.startsWith(base + u'/'))
            shown = u'~' + folder.mid(base.size());
    }
    return QLatin1String("Wine : ") + NativeName::display(shown);
}

QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    // An empty HOME falls back to the password entry of the current user; with neither, the empty
    // result leaves findWinePrefixes with nothing to search.
    if (!home.isEmpty())
        return NativeName::fromNative(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return NativeName::fromNative(entry->pw_dir);
    return {};
}

} // namespace Platform
