# Case-mapping tables generated from the Unicode Character Database at build
# time, so every machine with the same data files gives the same output.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(VARSMITH_UNICODE_DIR /usr/share/unicode CACHE PATH
    "Directory holding UnicodeData.txt and SpecialCasing.txt")
set(VARSMITH_UNICODE_DATA ${VARSMITH_UNICODE_DIR}/UnicodeData.txt)
set(VARSMITH_SPECIAL_CASING ${VARSMITH_UNICODE_DIR}/SpecialCasing.txt)
foreach(data_file ${VARSMITH_UNICODE_DATA} ${VARSMITH_SPECIAL_CASING})
  if(NOT EXISTS ${data_file})
    message(FATAL_ERROR "${data_file} not found: install the Debian package unicode-data "
                        "(scripts/install-deps does) or set VARSMITH_UNICODE_DIR")
  endif()
endforeach()

set(VARSMITH_CASEMAP_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(VARSMITH_CASEMAP_TABLES ${VARSMITH_CASEMAP_DIR}/casemap_tables.inc)
add_custom_command(
  OUTPUT ${VARSMITH_CASEMAP_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VARSMITH_CASEMAP_DIR}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_casemap.py
          ${VARSMITH_UNICODE_DATA} ${VARSMITH_SPECIAL_CASING} ${VARSMITH_CASEMAP_TABLES}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_casemap.py ${VARSMITH_UNICODE_DATA}
          ${VARSMITH_SPECIAL_CASING}
  COMMENT "Generating Unicode case-mapping tables"
  VERBATIM)

# Listed as a source so the library's objects wait for it; only casemap.cc
# includes it, so only that file gets the include path.
set(VARSMITH_GENERATED_SOURCES ${VARSMITH_CASEMAP_TABLES})
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/casemap.cc PROPERTIES
                            INCLUDE_DIRECTORIES ${VARSMITH_CASEMAP_DIR})
