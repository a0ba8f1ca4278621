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

// True when a relative name can be restored: no backslash and no drive prefix such as "C:".
bool isRestorable(std::string_view relative);

// Splits an entry name into its components. False when the name is empty, absolute, has a drive prefix,
// a backslash, or an empty, "." or ".." component. isFolder tells a trailing "/".
bool split(std::string_view name, std::vector<std::string_view>& parts, bool& isFolder);

// True when a link placed depth folders below the destination, pointing at target, stays inside it.
// Absolute targets are refused, and ".." may only lead the target: once it has gone down into a
// component, that component could itself be a link, and ".." from there would leave the tree.
bool linkStaysInside(std::string_view target, std::size_t depth);

// The components joined by "/".
std::string join(const std::vector<std::string_view>& parts, std::size_t count);

} // namespace EntryName
