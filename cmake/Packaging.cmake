# The Debian package: `cpack -G DEB` in a Release build tree (scripts/package.sh) makes
# kalpenor_<version>_<arch>.deb with the three programs, the menu entry and the icon under /usr.

set(CPACK_PACKAGE_NAME kalpenor)
# All four parts of the version (CPack would keep three).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zorvane")
set(CPACK_PACKAGE_CONTACT "Kalpenor maintainers <maintainers@users.noreply.c-seed-1e12ca0c.example>"
    CACHE STRING "The package's Maintainer field")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop backup of folders and registry keys")
set(CPACK_PACKAGE_DESCRIPTION
    "Kalpenor keeps a list of folders and a list of keys of its own registry store, and saves them\n"
    "in one click: one ZIP archive per folder, one export file per key and a descriptor, side by\n"
    "side in a destination folder. It lists the saves of a folder, restores one (optionally\n"
    "emptying folders and keys first) and deletes saves, into the trash by default.\n"
    "\n"
    "The user interface is in French. The package holds the window (Kalpenor), the same engine\n"
    "from a terminal (kalpenor-cli) and the registry tool (kalpenor-reg).")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# The project's page, the one the options tab links to, when the tree sets it.
if(KALPENOR_PROJECT_URL)
    set(CPACK_PACKAGE_HOMEPAGE_URL "${KALPENOR_PROJECT_URL}")
endif()

# The menu entry's Exec is written while installing from CMAKE_INSTALL_PREFIX: install with DESTDIR
# so that the prefix is /usr itself, not the staging folder, whatever prefix the tree was configured with.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link (Qt, libzip, libdeflate, ISA-L, libcap, GLib...), read by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs load at run time, which dpkg-shlibdeps cannot see: the SVG icon engine and image
# plugin (the window icon), Qt's French translations (the standard buttons) and a font with every glyph.
# The X11 platform plugin comes with libqt6gui6 itself. The updater, carried inside Kalpenor where
# dpkg-shlibdeps does not look, links libcrypto (libssl3) to check the signature of an update.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-translations-l10n, fonts-dejavu-core, libssl3")
# Web links open through xdg-open, which every desktop already has (a recommendation would bring some
# forty Perl packages to a machine without it); a Wayland session runs the window natively with Qt's
# Wayland plugin, through XWayland without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils, qt6-wayland")

set(CPACK_GENERATOR DEB)
include(CPack)
