#pragma once

#include <QByteArray>

// Hives of Wine prefixes, small, as Wine 8 writes them and with what it never writes but must be kept.
namespace WineHiveFixtures {

// A 32-bit prefix's user hive as Wine 8 writes it: the user's own SID, non-ASCII names and data as escapes.
inline const QByteArray kWin32User =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-1234567890-987654321-1122334455-1000\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Control Panel\\\\Desktop] 1700000000\n"
    "#time=1da1a1a1a1a1a1a\n"
    "\"FontSmoothing\"=\"2\"\n"
    "\"Wallpaper\"=\"\"\n"
    "\n"
    "[Software\\\\Jeu\\\\Param\\xe8tres] 1700000001\n"
    "#time=1da1a1a1a1a1a1b\n"
    "\"Nom\"=\"\\x4e2d\\x6587 caf\\xe9\"\n"
    "\"Volume\"=dword:00000050\n";

// A 64-bit prefix's machine hive with a link, a class, and spacing Wine never writes.
inline const QByteArray kWin64System = "WINE REGISTRY Version 2\n"
                                       ";; All keys relative to REGISTRY\\\\Machine\n"
                                       "\n"
                                       "#arch=win64\n"
                                       "\n"
                                       "[Software\\\\Classes\\\\Wow6432Node\\\\AppId] 1700000000\n"
                                       "#time=1da1a1a1a1a1a1a\n"
                                       "#link\n"
                                       "\"SymbolicLinkValue\"=hex(6):5c,00,52,00\n"
                                       "\n"
                                       "[Software\\\\Classy] 1700000001\n"
                                       "#time=1da1a1a1a1a1a1b\n"
                                       "#class=\"shell \\\"q\\\" \\xe9\"\n"
                                       "\n"
                                       "[Software\\\\Classy\\\\Sub] 1700000001\n"
                                       "#time=1da1a1a1a1a1a1b\n"
                                       "\"v\"=dword:00000001\n"
                                       "  \n"
                                       ";; a comment\n"
                                       "[Software\\\\Odd]   1700000002\n"
                                       "  \"spaced\" = \"x\"\n"
                                       "[Software\\\\Odd\\\\Next] 1700000003\n"
                                       "\"b\"=hex:01,02,\\\n"
                                       "  03\n"
                                       "\n"
                                       "[Software\\\\Wine] 1700000004\n"
                                       "#time=1da1a1a1a1a1a1c\n"
                                       "\"Version\"=\"win10\"\n";

// The default user's hive of the same prefix.
inline const QByteArray kWin32UserDefault = "WINE REGISTRY Version 2\n"
                                            ";; All keys relative to REGISTRY\\\\User\\\\.Default\n"
                                            "\n"
                                            "#arch=win32\n"
                                            "\n"
                                            "[Console] 1700000000\n"
                                            "#time=1da1a1a1a1a1a1a\n"
                                            "\"ScreenSize\"=dword:00190050\n";

} // namespace WineHiveFixtures
