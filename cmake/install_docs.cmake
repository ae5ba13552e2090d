# Installs the manual pages (build/man/NAME.1, compressed) and bash completions
# (build/completion/NAME) that the build made, found when installing. The installer's programs
# are installed as wavecap-install and wavecap-install-en: their files take those names, and so
# do the names inside them (the page's title, NAME, SYNOPSIS and examples; the completion's
# `complete` line), so that nothing attaches to coreutils' install.
# Set by the caller: WC_DOCS_FROM (the build tree), WC_DOCS_WORK (a scratch directory),
# WC_DOCS_MANDIR and WC_DOCS_DATADIR (relative to the prefix).
set(_renames install wavecap-install install-en wavecap-install-en)
function(_wc_installed_name name out)
  list(FIND _renames "${name}" _i)
  if(_i EQUAL 0 OR _i EQUAL 2)
    math(EXPR _i "${_i} + 1")
    list(GET _renames ${_i} name)
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# A scratch directory of this run's own: installs may run side by side (the tests do).
string(RANDOM LENGTH 16 _run)
set(WC_DOCS_WORK "${WC_DOCS_WORK}/install-${_run}")
file(GLOB _pages "${WC_DOCS_FROM}/man/*.1")
file(MAKE_DIRECTORY "${WC_DOCS_WORK}/man1")
foreach(_page IN LISTS _pages)
  get_filename_component(_name "${_page}" NAME_WE)
  _wc_installed_name("${_name}" _new)
  file(READ "${_page}" _text)
  if(NOT _new STREQUAL _name)
    # roff writes a name's hyphens as \-.
    string(REPLACE "-" "\\-" _old_roff "${_name}")
    string(REPLACE "-" "\\-" _new_roff "${_new}")
    string(TOUPPER "${_old_roff}" _up)
    string(TOUPPER "${_new_roff}" _new_up)
    string(REPLACE "\n.TH ${_up} " "\n.TH ${_new_up} " _text "\n${_text}")
    string(REPLACE "\n${_old_roff} \\- " "\n${_new_roff} \\- " _text "${_text}")
    string(REPLACE "\n.B ${_old_roff}\n" "\n.B ${_new_roff}\n" _text "${_text}")
    # A command line of the examples that is the program alone.
    string(REPLACE "\n${_old_roff}\n" "\n${_new_roff}\n" _text "${_text}")
    string(SUBSTRING "${_text}" 1 -1 _text)
  endif()
  file(WRITE "${WC_DOCS_WORK}/man1/${_new}.1" "${_text}")
  execute_process(COMMAND gzip -9nf "${WC_DOCS_WORK}/man1/${_new}.1" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip ${_page} failed")
  endif()
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${WC_DOCS_MANDIR}/man1" TYPE FILE
       FILES "${WC_DOCS_WORK}/man1/${_new}.1.gz")
endforeach()

file(GLOB _completions "${WC_DOCS_FROM}/completion/*")
file(MAKE_DIRECTORY "${WC_DOCS_WORK}/completion")
foreach(_c IN LISTS _completions)
  get_filename_component(_name "${_c}" NAME)
  _wc_installed_name("${_name}" _new)
  file(READ "${_c}" _text)
  if(NOT _new STREQUAL _name)
    string(REGEX REPLACE "(complete [^\n]*) ${_name}\n" "\\1 ${_new}\n" _text "${_text}")
  endif()
  file(WRITE "${WC_DOCS_WORK}/completion/${_new}" "${_text}")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${WC_DOCS_DATADIR}/bash-completion/completions"
       TYPE FILE FILES "${WC_DOCS_WORK}/completion/${_new}")
endforeach()
file(REMOVE_RECURSE "${WC_DOCS_WORK}")
