/*
 * Converts file names between the system's bytes and QString without losing bytes that are not
 * UTF-8, and uses that conversion for path checks. fromNative scans with sequenceLength, decodes
 * each well-formed run in one QString::fromUtf8 call and turns each byte of a malformed spot into
 * a lone low surrogate. toNative walks the text, skipping surrogate pairs, turns each such escape
 * back into its byte and encodes the runs between with toUtf8. hasRawBytes and display share
 * forEachEscape, so they find the same escapes toNative would convert. isDir, canonicalPath and
 * resolveLossy pass paths to the POSIX calls only through toNative, and canonicalPath and
 * resolveLossy read answers back through fromNative.
 */
#include "NativeName.h"

#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace NativeName {

namespace {

// Adding a byte gives its escape and subtracting gives the byte back, e.g. byte 0xE9 becomes
// U+DCE9.
constexpr char16_t kEscapeBase = 0xDC00; // escapes run from U+DC80 to U+DCFF, one for each byte 0x80..0xFF
constexpr char16_t kReplacement = 0xFFFD;

bool isEscape(char16_t c)
{
    // U+DC00..U+DC7F is not an escape, since every byte below 0x80 is a whole sequence and is
    // never escaped.
    return c >= 0xDC80 && c <= 0xDCFF;
}

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at bytes[i] (Unicode's table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF), or 0 when there is none.
int sequenceLength(QByteArrayView bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    // Counts bytes[i] itself; a lead too near the end to hold its continuation bytes gives 0.
    const qsizetype left = bytes.size() - i;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && isContinuation(at(i + 1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !isContinuation(at(i + 2)))
            return 0;
        const unsigned char second = at(i + 1);
        // The second byte's range narrows for E0, rejecting overlong forms below U+0800, and for
        // ED, rejecting the surrogates U+D800..U+DFFF; other leads take any continuation byte.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return second >= low && second <= high ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !isContinuation(at(i + 2)) || !isContinuation(at(i + 3)))
            return 0;
        const unsigned char second = at(i + 1);
        // F0 needs at least 0x90 to avoid overlong forms, and F4 at most 0x8F to stay at or below
        // U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return second >= low && second <= high ? 4 : 0;
    }
    return 0;
}

} // namespace

QString fromNative(QByteArrayView bytes)
{
    QString text;
    // One unit per byte is enough, because UTF-8 never yields more UTF-16 units than it has bytes.
    text.reserve(bytes.size());
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = sequenceLength(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        // A malformed spot flushes the valid run before it, escapes only its first byte and
        // restarts at the next byte, so each bad byte gets its own escape; e.g. bytes 61 E9 62
        // give "a", U+DCE9, "b", because E9 starts a three-byte form with only two bytes left.
        text += QString::fromUtf8(bytes.sliced(runStart, i - runStart));
        text += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[i])));
        runStart = ++i;
    }
    // The trailing run; it is empty when the input ends on an escaped byte.
    text += QString::fromUtf8(bytes.sliced(runStart));
    return text;
}

QByteArray toNative(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Checked before the escape test because a pair's low half can lie in the escape range,
        // e.g. U+10080 is D800 DC80.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i; // a pair is one character, never an escape
            continue;
        }
        if (!isEscape(c))
            continue;
        // Runs between escapes are encoded in one piece, so text with no escapes encodes exactly
        // as toUtf8 does.
        bytes += text.sliced(runStart, i - runStart).toUtf8();
        // e.g. U+DCE9 minus 0xDC00 gives byte 0xE9.
        bytes += char(c - kEscapeBase);
        runStart = i + 1;
    }
    bytes += text.sliced(runStart).toUtf8();
    return bytes;
}

// Calls found(i) for each escaped byte of text.
template <class Found> void forEachEscape(QStringView text, Found found)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // The same pair rule as toNative.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else if (isEscape(c))
            found(i);
    }
}

bool hasRawBytes(QStringView text)
{
    bool found = false;
    forEachEscape(text, [&](qsizetype) { found = true; });
    return found;
}

QString display(QStringView text)
{
    QString shown = text.toString();
    // shown copies text unit for unit and the replacement is one unit, so the indices from
    // forEachEscape stay valid.
    forEachEscape(text, [&](qsizetype i) { shown[i] = QChar(kReplacement); });
    return shown;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // e.g. "a/b/c" gives "a/b", and "a/" gives "a".
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool isDir(const QString& path)
{
    struct stat st;
    // stat follows links, so a link to a folder counts; any failure, a missing path included,
    // gives false.
    return !path.isEmpty() && ::stat(toNative(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString canonicalPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    // With a null buffer realpath allocates the result with malloc, which is why it is released
    // with free.
    char* resolved = ::realpath(toNative(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString text = fromNative(resolved);
    std::free(resolved);
    return text;
}

std::optional<QString> resolveLossy(const QString& path)
{
    struct stat st;
    // lstat does not follow a final link, so a dangling link spelt exactly is returned as it
    // stands.
    if (::lstat(toNative(path).constData(), &st) == 0)
        return path;
    // An absolute path splits with an empty first part, and "//" or a trailing slash also yields
    // empty parts; these only add their '/', so the spelling's slashes are kept, e.g. "/a" builds
    // "/" then "/a".
    const QStringList parts = path.split(u'/');
    QByteArray resolved;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            resolved += '/';
        const QString& part = parts[i];
        if (part.isEmpty())
            continue;
        // Components found as spelt are kept as their toNative bytes; only the others are searched
        // for.
        const QByteArray spelt = resolved + toNative(part);
        if (::lstat(spelt.constData(), &st) == 0) {
            resolved = spelt;
            continue;
        }
        // Only a name that is not UTF-8 decodes with replacement characters.
        if (!part.contains(QChar(kReplacement)))
            return std::nullopt;
        // A relative path is searched from the current folder while nothing is resolved yet.
        DIR* dir = ::opendir(resolved.isEmpty() ? "." : resolved.constData());
        if (!dir)
            return std::nullopt;
        QByteArray match;
        int matches = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            // Each entry, "." and ".." included, is decoded the same lossy way the path came
            // through, so the real name is the one whose decoding equals the component.
            if (QFile::decodeName(name) == part) {
                match = name;
                ++matches;
            }
        }
        ::closedir(dir);
        // Two names that decode alike, e.g. differing only in their invalid bytes, cannot be told
        // apart, so neither is picked.
        if (matches != 1)
            return std::nullopt;
        resolved += match;
    }
    // The real bytes come back as escapes, ready for toNative.
    return fromNative(resolved);
}

} // namespace NativeName
