/*
 * Checks and splits entry names held as raw bytes. isUtf8 walks the bytes one sequence at a time,
 * the lead byte setting how many continuation bytes follow and which range the second one may
 * take. split cuts a name at each "/" into views of the caller's string, so the name must outlive
 * the parts, and join rebuilds the first components into one key such as "a/b".
 */
#include "EntryName.h"

#include <QtGlobal>

namespace EntryName {

bool isUtf8(std::string_view raw)
{
    const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t n = raw.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        // Most lead bytes allow any continuation byte for the second; only E0, ED, F0 and F4
        // narrow it, which is what rules out overlong forms, surrogates and code points past
        // U+10FFFF.
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            // Lead bytes 80 to C1 (bare continuation bytes, or leads that only make overlong
            // two-byte forms) and F5 to FF start no valid sequence.
            return false;
        }
        // The sequence needs bytes up to i + extra, so it must end before n: a three-byte lead at
        // i = 3 in a name of n = 5 bytes would need s[5] and is refused.
        if (i + extra >= n)
            return false;
        if (s[i + 1] < low || s[i + 1] > high)
            return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

QString display(std::string_view raw)
{
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

#ifdef Q_OS_WIN
namespace {

bool hasDrivePrefix(std::string_view name)
{
    if (name.size() < 2 || name[1] != ':')
        return false;
    const char c = name[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace
#endif

bool isRestorable([[maybe_unused]] std::string_view relative)
{
#ifdef Q_OS_WIN
    return relative.find('\\') == std::string_view::npos && !hasDrivePrefix(relative);
#else
    return true;
#endif
}

bool split(std::string_view name, std::vector<std::string_view>& parts, bool& isFolder)
{
    parts.clear();
    isFolder = false;
    if (name.empty() || name.front() == '/' || !isRestorable(name))
        return false;
    // A trailing slash marks a folder: "a/b/" gives the parts "a" and "b" with isFolder set, while
    // "a//" leaves "a/" and fails on its empty last part.
    if (name.back() == '/') {
        isFolder = true;
        name.remove_suffix(1);
        if (name.empty())
            return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part =
            name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        parts.push_back(part);
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

std::string join(const std::vector<std::string_view>& parts, std::size_t count)
{
    std::string path;
    // A count past the number of parts joins them all.
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i > 0)
            path += '/';
        path += parts[i];
    }
    return path;
}

} // namespace EntryName
