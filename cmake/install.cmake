# Installation and packaging: the binary with its man page and shell
# completions, the library with its headers, a CMake package and a pkg-config
# file, and Debian packages built by CPack. Two components keep the command
# apart from the development files, so that installing the tool does not pull
# in the headers and libyaml's development package:
#   runtime      bin/varsmith, the man page, the completions   (package varsmith)
#   development  headers, libvarsmith.a, CMake and pkg-config  (package libvarsmith-dev)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VARSMITH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/varsmith)

# --- The command -------------------------------------------------------------

install(TARGETS varsmith RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/doc/varsmith.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
if(TARGET varsmith-lsp)
  install(TARGETS varsmith-lsp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/varsmith-lsp.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()
# Each package carries the licence, where Debian keeps a package's copyright.
foreach(component runtime development)
  if(component STREQUAL runtime)
    set(package varsmith)
  else()
    set(package libvarsmith-dev)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          RENAME copyright COMPONENT ${component})
endforeach()
# The directories where each shell looks for completions of installed tools.
install(FILES ${PROJECT_SOURCE_DIR}/completions/varsmith.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME varsmith COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_varsmith
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/completions/varsmith.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT runtime)

# --- The library -------------------------------------------------------------

# The library's interface: these headers, by name, and nothing else.
set(VARSMITH_API_HEADERS parser.h format.h diff.h check.h schema.h error.h)
list(TRANSFORM VARSMITH_API_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/varsmith/)
install(FILES ${VARSMITH_API_HEADERS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varsmith COMPONENT development)

# Installed as libvarsmith.a and exported as varsmith::varsmith.
set_target_properties(varsmith_core PROPERTIES OUTPUT_NAME varsmith EXPORT_NAME varsmith)
# Consumers need C++23 for std::expected in the headers.
target_compile_features(varsmith_core PUBLIC cxx_std_23)
target_include_directories(varsmith_core INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The archive does not contain libyaml, so whoever links it must link libyaml
# too. The build links it by its absolute path on this machine; the installed
# package names an imported target instead, which varsmithConfig.cmake finds on
# the consumer's machine (static as here where it can, else shared).
get_target_property(varsmith_links varsmith_core INTERFACE_LINK_LIBRARIES)
set(varsmith_exported_links)
foreach(link IN LISTS varsmith_links)
  if(link STREQUAL "${YAML_STATIC_LIB}" OR link STREQUAL "$<LINK_ONLY:${YAML_STATIC_LIB}>")
    list(APPEND varsmith_exported_links "$<BUILD_INTERFACE:${link}>"
         "$<INSTALL_INTERFACE:varsmith::yaml>")
  else()
    list(APPEND varsmith_exported_links "${link}")
  endif()
endforeach()
set_target_properties(varsmith_core PROPERTIES INTERFACE_LINK_LIBRARIES "${varsmith_exported_links}")

install(TARGETS varsmith_core EXPORT varsmithTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(EXPORT varsmithTargets NAMESPACE varsmith:: DESTINATION ${VARSMITH_CMAKE_DIR}
        COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/varsmithConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/varsmithConfig.cmake
                              INSTALL_DESTINATION ${VARSMITH_CMAKE_DIR})
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/varsmithConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/varsmithConfig.cmake
              ${PROJECT_BINARY_DIR}/varsmithConfigVersion.cmake
        DESTINATION ${VARSMITH_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds its prefix from where it lies, so the same file
# serves /usr, /usr/local and any scratch prefix.
file(RELATIVE_PATH VARSMITH_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VARSMITH_PC_TO_PREFIX "${VARSMITH_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/varsmith.pc.in ${PROJECT_BINARY_DIR}/varsmith.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/varsmith.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# --- Debian packages ---------------------------------------------------------

set(CPACK_PACKAGE_NAME varsmith)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Precise tools for .env files")
set(CPACK_PACKAGE_CONTACT
    "varsmith maintainers <maintainers@users.noreply.c-seed-ade5d93d.example>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY varsmith)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The binary's shared-library dependencies (none when it is linked statically)
# are read from the binary itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME varsmith)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Validates .env files against a YAML schema of required keys and types, compares\n\
two files by their key/value pairs, and normalises a file into one canonical\n\
layout. Deterministic, with exit statuses for scripts and hooks.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvarsmith-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# libvarsmith.a needs libyaml at link time.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libyaml-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "The env file parser, formatter, semantic diff and schema check of varsmith as\n\
a static C++23 library, with a CMake package (find_package(varsmith CONFIG),\n\
target varsmith::varsmith) and a pkg-config file.")

include(CPack)

# --- Tests -------------------------------------------------------------------

if(VARSMITH_TESTS)
  set(VARSMITH_INSTALL_TESTS ${PROJECT_SOURCE_DIR}/tests/install)
  add_test(NAME install_man_page
           COMMAND ${Python3_EXECUTABLE} ${VARSMITH_INSTALL_TESTS}/man_page_test.py
                   ${PROJECT_SOURCE_DIR}/doc/varsmith.1 ${PROJECT_VERSION} $<TARGET_FILE:varsmith>
                   ${PROJECT_SOURCE_DIR}/examples)
  set_tests_properties(install_man_page PROPERTIES ENVIRONMENT
                       "VARSMITH_TEST_RUNNER=${VARSMITH_TEST_RUNNER}")
  # The outside program is built with this build's compiler and flags (a
  # libc++ build's library links only with libc++). A cross build's packages
  # and outside program are for another machine: both tests say so and skip.
  set(VARSMITH_INSTALL_TEST_ENV "CXX=${CMAKE_CXX_COMPILER}" "CXXFLAGS=${CMAKE_CXX_FLAGS}"
      "VARSMITH_DOC_TESTS=${VARSMITH_DOC_TESTS}")
  if(CMAKE_CROSSCOMPILING)
    list(APPEND VARSMITH_INSTALL_TEST_ENV "VARSMITH_CROSS_TARGET=${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  add_test(NAME install_prefix_and_consumer
           COMMAND bash ${VARSMITH_INSTALL_TESTS}/prefix_test.sh ${PROJECT_BINARY_DIR}
                   ${VARSMITH_INSTALL_TESTS}/consumer ${PROJECT_VERSION})
  add_test(NAME install_debian_package
           COMMAND bash ${VARSMITH_INSTALL_TESTS}/deb_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
  # Both build their own copy of the installed tree; one at a time keeps the
  # two cores for the rest of the suite.
  set_tests_properties(install_prefix_and_consumer install_debian_package
                       PROPERTIES RUN_SERIAL TRUE TIMEOUT 600 SKIP_RETURN_CODE 77
                                  ENVIRONMENT "${VARSMITH_INSTALL_TEST_ENV}")
endif()
