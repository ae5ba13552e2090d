# One static library per source folder: every .cpp in the folder belongs to it.
function(wc_module name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(_type ${name} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    if(ARGN)
      target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    if(ARGN)
      target_link_libraries(${name} PUBLIC ${ARGN})
    endif()
  endif()
endfunction()

# One test program per tests/ folder: every .cpp in it, linked with the given libraries.
function(wc_test_folder name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE WC_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             WC_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# The suite's loadable modules (rtl/modules.h): lib/<multiarch>/wavecap when installed, beside
# the programs in the build tree.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(WC_MODULE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/wavecap)
else()
  set(WC_MODULE_LIBDIR lib/wavecap)
endif()
set(WC_MODULE_BUILD_DIR ${PROJECT_BINARY_DIR}/src/apps)

# wc_loadable_module(target FILE SOURCES...): the back end FILE.so, opened by the program with
# dlopen. Only its entry point is exported; the static libraries it links stay its own.
function(wc_loadable_module target file)
  add_library(${target} MODULE ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${file} SUFFIX .so
                        LIBRARY_OUTPUT_DIRECTORY ${WC_MODULE_BUILD_DIR}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  set_property(GLOBAL APPEND PROPERTY WC_LOADABLE_MODULES ${target})
endfunction()
