# The Debian package, built by CPack from the same install rules as `cmake --install` (see src/CMakeLists.txt).
# scripts/package configures a Release build and runs cpack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dbconsole)
set(CPACK_PACKAGE_VENDOR "dbconsole")
set(CPACK_PACKAGE_CONTACT "dbconsole maintainers <maintainers@dbconsole.invalid>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for MySQL and MariaDB servers")
set(CPACK_PACKAGE_DESCRIPTION
    "A small Qt 6 desktop client for MySQL and MariaDB servers: a query console with a step-by-step log and
a result grid, a window of sample queries read from zaprosi.txt, and a record-by-record browser and editor
for a table `user` whose pictures are stored as Base64 text of JPEG bytes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the linked libraries (Qt 6 Core/Gui/Widgets, the MariaDB client library, the C and
# C++ run-times) with their minimum versions. What it cannot see is loaded at run time: the icns image
# plugin (JPEG and the X11 platform plugin come with libqt6gui6), Qt's translations of its own dialogs and
# menus, and a font with Cyrillic glyphs for the Russian captions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-image-formats-plugins, qt6-translations-l10n, fonts-dejavu-core | fonts-liberation2 | fonts-noto-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")

include(CPack)
