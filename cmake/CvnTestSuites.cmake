# cvn_gtest_suites(<target> [FILTER <gtest filter>] [PROPERTIES <name> <value> ...])
#
# Registers the GoogleTest program <target> with CTest one test suite at a
# time: after each build the program lists its tests, and every suite
# becomes one CTest entry that runs that suite's cases in one process
# (`--gtest_filter=Suite.*`). A suite of more than CVN_SUITE_CHUNK cases is
# cut into entries of at most that many (eight), so that no entry grows long and
# the entries still spread over the cores.
#
# Why not one process per case: every start of a sanitized program maps the
# sanitizers' shadow memory and relocates several hundred thousand
# addresses of the coverage and global tables, about half a second of CPU
# before the first case runs; with three thousand cases that start-up was
# most of the test phase. A suite already shares its fixture; its cases
# run in one process just as the program runs them from a shell.
#
# The program is linked as a fixed-address executable: a position-independent
# one relocates every pointer of the sanitizers' tables at each start (some
# 650,000 in a library's test program), which nothing in a test needs.
#
# FILTER limits the listing (and so the entries) to the cases it matches;
# PROPERTIES are set on every entry (TIMEOUT, ENVIRONMENT, ...).
set(CVN_SUITE_CHUNK 8)
include(${CMAKE_CURRENT_LIST_DIR}/CvnTestProperties.cmake)
set(CVN_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CvnTestSuitesAdd.cmake)

function(cvn_gtest_suites target)
  cmake_parse_arguments(A "" "FILTER" "PROPERTIES" ${ARGN})
  set(file_base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  target_link_options(${target} PRIVATE -no-pie)
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS "${file_base}_tests.cmake"
    COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${target}>" -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "FILTER=${A_FILTER}" -D "PROPERTIES=${A_PROPERTIES}" -D "CHUNK=${CVN_SUITE_CHUNK}"
            -D "OUT=${file_base}_tests.cmake" -P "${CVN_SUITES_SCRIPT}"
    VERBATIM)
  file(WRITE "${file_base}_include.cmake"
       "if(EXISTS \"${file_base}_tests.cmake\")\n"
       "  include(\"${file_base}_tests.cmake\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file_base}_include.cmake")
  cvn_whole_program(${target} "${A_FILTER}" "${A_PROPERTIES}")
endfunction()

# Every program also runs whole: all its cases in one process, in an order
# shuffled afresh each run (the seed is printed), so that a case that
# depends on another's leftovers or order shows. These runs are the entries
# of a CTest file of their own, build-test/whole-programs, which the tree's
# plain ctest does not read:
#   ctest --test-dir build-test/whole-programs -j <n>
# An entry has its program's working folder, filter and properties, but no
# time limit of its own: ctest's --timeout gives the whole run's.
function(cvn_whole_program target filter properties)
  set(args "[==[--gtest_shuffle]==]")
  if(filter)
    string(APPEND args " [==[--gtest_filter=${filter}]==]")
  endif()
  cvn_test_properties_text(props "TIMEOUT" ${properties})
  set(entry "add_test([==[${target}]==] [==[$<TARGET_FILE:${target}>]==] ${args})\n")
  string(APPEND entry "set_tests_properties([==[${target}]==] PROPERTIES WORKING_DIRECTORY "
                      "[==[${CMAKE_CURRENT_BINARY_DIR}]==]${props})\n")
  set_property(GLOBAL APPEND_STRING PROPERTY CVN_WHOLE_PROGRAMS "${entry}")
  get_property(deferred GLOBAL PROPERTY CVN_WHOLE_PROGRAMS_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY CVN_WHOLE_PROGRAMS_DEFERRED TRUE)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL cvn_write_whole_programs)
  endif()
endfunction()

function(cvn_write_whole_programs)
  get_property(entries GLOBAL PROPERTY CVN_WHOLE_PROGRAMS)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/whole-programs/CTestTestfile.cmake CONTENT "${entries}")
endfunction()
