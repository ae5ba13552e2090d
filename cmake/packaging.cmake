# Installing the suite (cmake --install build --prefix P) and its Debian package (cpack -G DEB in
# the build directory). The installed tree finds its own files from where its executables are,
# so no path of the prefix is built into the programs and the tree may move.
include(GNUInstallDirs)

set(WC_PACKAGE_VERSION "1.20" CACHE STRING "Version of the wavecap package")
set(WC_PACKAGE_MAINTAINER "The wavecap suite developers <wavecap@example.org>" CACHE STRING
    "Maintainer of the wavecap package (Name <address>)")
set(_share ${CMAKE_INSTALL_DATADIR}/wavecap)
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/wavecap)
set(_pkg ${PROJECT_BINARY_DIR}/packaging)

# The programs. The installer's two builds are install and install-en in the build tree (the
# tests run them there); installed they are wavecap-install and wavecap-install-en, so that
# they do not shadow install(1) on the PATH.
install(TARGETS wavecap helpmake helpc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS $<TARGET_FILE:install_de> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME wavecap-install)
install(PROGRAMS $<TARGET_FILE:install-en> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME wavecap-install-en)
# install(PROGRAMS) does not strip; install/strip and cpack (CPACK_STRIP_FILES) strip these two
# as install(TARGETS) strips the others.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
    foreach(_p wavecap-install wavecap-install-en)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${_p}\")
    endforeach()
  endif()")

# The back ends the programs open when they need them, found from the executable's bin/.
get_property(_modules GLOBAL PROPERTY WC_LOADABLE_MODULES)
install(TARGETS ${_modules} LIBRARY DESTINATION ${WC_MODULE_LIBDIR})

# The compiled help files: wavecap's, and the example distribution with its ih.hlp.
install(FILES ${PROJECT_BINARY_DIR}/src/apps/wavecap.hlp DESTINATION ${_share})
# The example's set-up script is run by its install.dat: installed executable, as a script is.
install(DIRECTORY ${PROJECT_BINARY_DIR}/examples/install DESTINATION ${_share}/examples
        PATTERN "*.SH" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)

# The documentation, the copyright notice and the package's change log (compressed without a
# time stamp, as Debian wants it).
file(GLOB _docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_docs} ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${_doc})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${_pkg}/changelog @ONLY)
add_custom_command(OUTPUT ${_pkg}/changelog.gz
                   COMMAND sh -c "gzip -9nc '${_pkg}/changelog' > '${_pkg}/changelog.gz'"
                   DEPENDS ${_pkg}/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${_pkg}/changelog.gz)
install(FILES ${_pkg}/changelog.gz DESTINATION ${_doc})

# The desktop entry of the window host and its icon.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/wavecap.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/wavecap.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages (build/man/NAME.1, compressed) and bash completions (build/completion/NAME):
# whatever the build made is installed, found when installing. The installer's files take the
# installed names of its programs.
install(CODE "set(WC_DOCS_FROM \"${PROJECT_BINARY_DIR}\")
  set(WC_DOCS_WORK \"${_pkg}\")
  set(WC_DOCS_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(WC_DOCS_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_docs.cmake)

# The Debian package: cpack -G DEB. Its dependencies come from the shared libraries the
# programs link (dpkg-shlibdeps); it recommends the FX2 firmware.
set(CPACK_PACKAGE_NAME wavecap)
set(CPACK_PACKAGE_VERSION ${WC_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "The wavecap suite developers")
set(CPACK_PACKAGE_CONTACT ${WC_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-channel logic analyser for USB analysers, with protocol decoding")
set(CPACK_PACKAGE_DESCRIPTION
    "wavecap samples four digital signals from a USB logic analyser that\n"
    "libsigrok drives (the FX2 boards and many more), from the parallel port or\n"
    "from its built-in simulated probe, shows them as timing traces with cursors,\n"
    "measures frequency, pulse count and duty cycle, and decodes protocols (UART,\n"
    "I2C, SPI and more) with libsigrokdecode. It saves and prints captures,\n"
    "exports them as VCD, CSV or sigrok session files (.sr) and imports VCD\n"
    "and .sr files. It runs in a window, or without a screen in batch mode. The\n"
    "suite also holds wavecap-install, a script-driven text-mode installer in a\n"
    "German and an English build, and helpmake and helpc, the compiler of the\n"
    "help files that both programs show.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The firmware the FX2 boards are loaded with at every plug-in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS sigrok-firmware-fx2lafw)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
