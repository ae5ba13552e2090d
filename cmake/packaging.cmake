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
install(CODE "
  set(_renames install wavecap-install install-en wavecap-install-en)
  function(_wc_installed_name name out)
    list(FIND _renames \"\${name}\" _i)
    if(_i EQUAL 0 OR _i EQUAL 2)
      math(EXPR _i \"\${_i} + 1\")
      list(GET _renames \${_i} name)
    endif()
    set(\${out} \"\${name}\" PARENT_SCOPE)
  endfunction()
  file(GLOB _pages \"${PROJECT_BINARY_DIR}/man/*.1\")
  file(MAKE_DIRECTORY \"${_pkg}/man1\")
  foreach(_page IN LISTS _pages)
    get_filename_component(_name \"\${_page}\" NAME_WE)
    _wc_installed_name(\"\${_name}\" _name)
    execute_process(COMMAND gzip -9nc \"\${_page}\" OUTPUT_FILE \"${_pkg}/man1/\${_name}.1.gz\"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR \"gzip \${_page} failed\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\" TYPE FILE
         FILES \"${_pkg}/man1/\${_name}.1.gz\")
  endforeach()
  file(GLOB _completions \"${PROJECT_BINARY_DIR}/completion/*\")
  foreach(_c IN LISTS _completions)
    get_filename_component(_name \"\${_c}\" NAME)
    _wc_installed_name(\"\${_name}\" _new)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/bash-completion/completions\"
         TYPE FILE FILES \"\${_c}\" RENAME \"\${_new}\")
  endforeach()")
