#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// Archive entry names: raw bytes joined by "/", the same rules when adding and when extracting.
namespace EntryName {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(std::string_view raw);

// A form of the name fit for display: UTF-8 decoded, bytes that are not UTF-8 shown as U+FFFD.
QString display(std::string_view raw);

// True when a relative name can be restored on this system. On Windows a backslash or a drive prefix
// such as "C:" would change where the file lands; elsewhere they are ordinary characters.
bool isRestorable(std::string_view relative);

// Splits an entry name into its components. False when the name is empty, absolute, has an empty, "." or
// ".." component, or cannot be restored on this system (isRestorable). isFolder tells a trailing "/".
bool split(std::string_view name, std::vector<std::string_view>& parts, bool& isFolder);

// The components joined by "/".
std::string join(const std::vector<std::string_view>& parts, std::size_t count);

} // namespace EntryName
