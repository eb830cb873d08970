# The Debian package of the Linux build (scripts/package): both programs, the desktop entry and
# the icons, with the libraries they link declared by dpkg-shlibdeps. The Windows build is
# packaged as a zip by scripts/package itself.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvid)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Corvid")
set(CPACK_PACKAGE_CONTACT "Corvid developers <corvid@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Unpack and pack a game's .PAK resource archives")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "corvid is a one-dialog desktop tool and corvidpak its command line: unpack an archive (a "
    "data file and its manifest) into a folder tree, list, verify and compare archives, and "
    "pack or update one from a folder, byte-exact and on every core.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # corvid_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but needed: Qt's Chinese texts for its own buttons, and glyphs for the dialog's.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_SOURCE_DIR}/dist")
include(CPack)
