# The import check of every client library (CheckImports.cmake), one test per
# library ("<library>.imports"), and the fixture test: a small library that
# calls abort and writes to stderr, which the check must refuse by name.
# Included at the end of the configure, once every library is declared.
get_property(cvn_import_libraries GLOBAL PROPERTY CVN_CLIENT_LIBRARIES)
foreach(lib IN LISTS cvn_import_libraries)
  add_test(NAME ${lib}.imports
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${lib}> -DNAME=${lib}
                   -DALLOW=${PROJECT_SOURCE_DIR}/cmake/imports_allowed.txt
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckImports.cmake)
endforeach()

add_library(cvn_import_probe SHARED ${PROJECT_SOURCE_DIR}/cmake/import_fixture/planted.c)
add_test(NAME imports.fixture_fault_found
         COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:cvn_import_probe> -DNAME=cvn_import_probe
                 -DALLOW=${PROJECT_SOURCE_DIR}/cmake/imports_allowed.txt
                 -P ${PROJECT_SOURCE_DIR}/cmake/CheckImports.cmake)
set_tests_properties(imports.fixture_fault_found PROPERTIES PASS_REGULAR_EXPRESSION
  "cvn_import_probe imports abort, stderr:")
