# The check that a build tree is loadable as it is shipped (included at the
# end of cmake/CvnPackage.cmake, once every target is declared).
#
# ${CMAKE_BINARY_DIR}/loadable.txt lists every shared library, module and
# program the tree builds, one "<kind> <file>" a line: "shipped" for the
# libraries a package holds and the installed programs, "built" for the rest
# (stand-in hosts, benchmarks, examples). The test release.loadable
# (tests/release/check_loadable.sh), registered in the main job's tree (the
# release build without the tests, where the benchmarks' smoke runs too),
# checks that each listed file is there and resolves every symbol it uses,
# and that no RUNPATH of a shipped file names a folder other than the built
# libraries' own ($ORIGIN-relative ones aside): a test folder on a shipped
# file's RUNPATH would hand it a test copy in place of the library it was
# linked with. Over the whole tree it checks that each library is one file:
# no two files with one SONAME, nothing named seamed.
set(cvn_loadable "")
set(cvn_dirs ${PROJECT_SOURCE_DIR})
get_property(cvn_installed_programs GLOBAL PROPERTY CVN_INSTALLED_PROGRAMS)
while(cvn_dirs)
  list(POP_FRONT cvn_dirs cvn_dir)
  get_property(cvn_subdirs DIRECTORY ${cvn_dir} PROPERTY SUBDIRECTORIES)
  list(APPEND cvn_dirs ${cvn_subdirs})
  get_property(cvn_targets DIRECTORY ${cvn_dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS cvn_targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(excluded)
      continue()
    endif()
    set(kind built)
    if(t IN_LIST cvn_runtime_libs OR t IN_LIST cvn_installed_programs)
      set(kind shipped)
    endif()
    string(APPEND cvn_loadable "${kind} $<TARGET_FILE:${t}>\n")
  endforeach()
endwhile()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/loadable.txt CONTENT "${cvn_loadable}")
if(NOT CVN_TESTS)
  add_test(NAME release.loadable COMMAND bash ${PROJECT_SOURCE_DIR}/tests/release/check_loadable.sh
                                         ${CMAKE_BINARY_DIR}/loadable.txt ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}
                                         ${CMAKE_BINARY_DIR})
  set_tests_properties(release.loadable PROPERTIES TIMEOUT 120)
endif()
if(CVN_TESTS)
  # The check itself, on a small fixture tree with one fault of each kind.
  add_test(NAME release.loadable_fixture
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/release/check_loadable_test.sh ${CMAKE_C_COMPILER}
                   ${CMAKE_BINARY_DIR}/loadable_fixture)
endif()
