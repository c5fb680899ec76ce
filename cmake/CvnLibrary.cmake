# Helpers every deliverable's CMakeLists uses.
#
# cvn_library(NAME <target> EXPORT_MACRO <MACRO> [LINKS <targets...>] [SOURCES <extra...>]
#             [INTERNAL] [PKG_CONFIG <name>] [RECURSE])
#   A SHARED library from src/*.cpp of the current folder (and the folders
#   below src/ with RECURSE), public headers in include/; src/ and its
#   concern folders are on its private include path. <MACRO>_BUILDING is
#   defined while the library itself compiles,
#   so the export macro of its header marks symbols as visible.
#   The library carries the suite's version and SONAME (libX.so.5 ->
#   libX.so.5.0.2). A client library is installed with its include/ folder
#   (under include/corvane/), exported as Corvane::<target> in the CMake
#   package and given the pkg-config file corvane-<name> (the target name
#   less a leading "cvn"; PKG_CONFIG names it otherwise). Libraries under
#   standin/ and testpeers/, or marked INTERNAL, are no client libraries:
#   only their run-time file is installed, and only when a client library
#   needs it (cmake/CvnPackage.cmake decides at the end of the configure).
# cvn_tests(NAME <target> [LINKS <targets...>])
#   One GoogleTest program from tests/*_test.cpp, each test suite a CTest
#   entry (cvn_gtest_suites, cmake/CvnTestSuites.cmake).
#   Its C++ files compile as cvn_test_compile says.
# cvn_part(<library> <part> [ALL] [<sources...>])
#   Sources of a library that tests, fuzz targets and benchmarks call
#   directly (ALL: every source not yet in a part), as an OBJECT library: compiled once,
#   built into <library> (whose export list names none of their C++ names)
#   and linked into the programs that reach them, which get the library's
#   include folders with it. A program that links a part has its own copy of
#   it: a part with process-wide state is used there only through that copy,
#   never together with the library's through the library's calls (a
#   program that links the whole library as a part links no library that
#   loads the shipped one).
# cvn_export_check(<target> <list file or folder of *.txt lists>
#                  [TESTING <list file>])
#   A CTest entry that compares the library's dynamic symbols with its
#   export list: every listed name is exported, nothing unlisted leaks out.
#   The test exports.cxx_taken checks the C++ names of every shipped
#   library's list: each must be taken by another shipped library.
#   TESTING names the library's test-build-only export list (its testing/
#   face's exports.txt): the internals its sources mark visible that the
#   tests of the library and of the programs built on it call, where those
#   programs must share the state of the one library the others load by its
#   SONAME. The library then leaves only its listed names
#   (cvn_export_only_listed): in a tree with the tests (CVN_TESTS=ON) those
#   of both lists, and its check compares with both; in a tree without them
#   (the main build, the one installed and packaged) those of its export
#   list alone. No second file of a library is ever built: a program that
#   needs a library's internals and loads nothing that loads the library
#   links its OBJECT parts (cvn_part); a test that does load such a library
#   links the library itself and reaches the internals of its testing list.
# cvn_export_only_listed(<library>)
#   Only the names of the library's export list (and, in a tree with the
#   tests, of its test-build-only list) leave it: a linker version script.
# cvn_install_program(<target> COMPONENT <component>)
#   Installs a program into bin/; it finds the libraries in the prefix's
#   library folder through its RUNPATH.

# Debian's multiarch library folder (lib/x86_64-linux-gnu ...) whatever the
# prefix, so that a tree installed with --prefix and the packages agree.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/CvnExportList.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/CvnTestSuites.cmake)

# Installed files find each other relative to their own place, so a tree
# installed under any prefix (or moved) works without environment variables:
# libraries look beside themselves, programs in the library folder, and the
# libraries find the data folder from theirs.
file(RELATIVE_PATH CVN_LIBDIR_FROM_BINDIR /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH CVN_DATADIR_FROM_LIBDIR /${CMAKE_INSTALL_LIBDIR} /${CMAKE_INSTALL_DATADIR})
file(RELATIVE_PATH CVN_DATADIR_FROM_BINDIR /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_DATADIR})
# Programs find the client libraries, and the stand-ins in their private
# folder below them.
set(CMAKE_INSTALL_RPATH "$ORIGIN/${CVN_LIBDIR_FROM_BINDIR};$ORIGIN/${CVN_LIBDIR_FROM_BINDIR}/corvane")

# cvn_source_dirs(<out>)
#   The current folder's src/ and the concern folders right below it (a
#   library split by concern includes its own headers by name, whichever
#   folder holds them).
function(cvn_source_dirs out)
  file(GLOB subdirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/src/*)
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR}/src)
  foreach(d IN LISTS subdirs)
    if(IS_DIRECTORY ${d})
      list(APPEND dirs ${d})
    endif()
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

function(cvn_library)
  cmake_parse_arguments(A "INTERNAL;RECURSE" "NAME;EXPORT_MACRO;PKG_CONFIG" "LINKS;SOURCES" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  endif()
  add_library(${A_NAME} SHARED ${srcs} ${A_SOURCES})
  cvn_source_dirs(src_dirs)
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${src_dirs})
  target_compile_definitions(${A_NAME} PRIVATE ${A_EXPORT_MACRO}_BUILDING=1)
  set_property(TARGET ${A_NAME} PROPERTY CVN_EXPORT_MACRO ${A_EXPORT_MACRO})
  if(A_LINKS)
    target_link_libraries(${A_NAME} PUBLIC ${A_LINKS})
  endif()
  # A ThreadSanitizer tree (scripts/tsan.sh) links the sanitizer's runtime
  # into the programs alone, which hand its symbols to the libraries.
  if(NOT CVN_TSAN_LIBRARIES)
    target_link_options(${A_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${A_NAME} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                             INSTALL_RPATH "$ORIGIN")

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_INTERNAL OR folder MATCHES "^(standin|testpeers|tests)/")
    set_property(TARGET ${A_NAME} PROPERTY CVN_LIBRARY_KIND internal)
    set_property(GLOBAL APPEND PROPERTY CVN_INTERNAL_LIBRARIES ${A_NAME})
  else()
    if(NOT A_PKG_CONFIG)
      string(REGEX REPLACE "^cvn" "" A_PKG_CONFIG ${A_NAME})
      set(A_PKG_CONFIG corvane-${A_PKG_CONFIG})
    endif()
    set_property(TARGET ${A_NAME} PROPERTY CVN_LIBRARY_KIND client)
    set_property(TARGET ${A_NAME} PROPERTY CVN_PKG_CONFIG ${A_PKG_CONFIG})
    set_property(GLOBAL APPEND PROPERTY CVN_CLIENT_LIBRARIES ${A_NAME})
  endif()
endfunction()

function(cvn_install_program target)
  cmake_parse_arguments(A "" "COMPONENT" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${A_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY CVN_INSTALLED_PROGRAMS ${target})
endfunction()

# cvn_test_compile(<target>)
#   How a test program's C++ files compile: in fixed batches of eight
#   (CVN_UNITY, see cvn_unity_exclusions), and with the test framework's
#   header (and the standard headers most tests include) precompiled
#   (CVN_PCH). With
#   clang every test program reuses the one precompiled header of the target
#   cvn_test_pch, built with the flags all test programs share; the macros a
#   program defines beyond them are no part of that header, which clang
#   accepts. Other compilers precompile it once per program.
function(cvn_test_compile target)
  if(CVN_UNITY)
    # Fixed batches: the n-th C++ file of the program joins batch n/8, so a
    # file left out of its batch moves no other file to another batch.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    get_target_property(srcs ${target} SOURCES)
    list(FILTER srcs INCLUDE REGEX "\\.cpp$")
    get_target_property(dir ${target} SOURCE_DIR)
    set(n 0)
    foreach(src IN LISTS srcs)
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir})
      math(EXPR batch "${n} / 8")
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${batch})
      math(EXPR n "${n} + 1")
    endforeach()
  endif()
  if(NOT CVN_PCH)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${target} PRIVATE ${CVN_TEST_PCH_HEADERS})
    return()
  endif()
  if(NOT TARGET cvn_test_pch)
    # A program of nothing but GoogleTest's main, compiled as every test
    # program compiles; it lands outside bin/, where no check looks for it.
    set(src ${CMAKE_BINARY_DIR}/pch/test_pch.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// The test programs' shared precompiled header.\n")
    add_executable(cvn_test_pch ${src})
    target_link_libraries(cvn_test_pch PRIVATE GTest::gtest GTest::gtest_main)
    target_precompile_headers(cvn_test_pch PRIVATE ${CVN_TEST_PCH_HEADERS})
    set_target_properties(cvn_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
    # The same header makes the same precompiled file, so ccache can reuse
    # the compiles that include it (the launcher's CCACHE_SLOPPINESS).
    target_compile_options(cvn_test_pch PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  target_precompile_headers(${target} REUSE_FROM cvn_test_pch)
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
endfunction()
set(CVN_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <cstring> <filesystem> <fstream> <optional> <string_view>)

# Once every folder has declared its targets: the test programs declared
# without cvn_tests (any C++ program linking GoogleTest) get the same
# precompiled header and batches.
function(cvn_test_pch_all)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(links ${t} LINK_LIBRARIES)
      get_target_property(pch ${t} PRECOMPILE_HEADERS)
      get_target_property(pch_from ${t} PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(srcs ${t} SOURCES)
      list(FILTER srcs INCLUDE REGEX "\\.c$")
      if(type STREQUAL "EXECUTABLE" AND "GTest::gtest" IN_LIST links AND NOT pch AND NOT pch_from AND NOT srcs)
        cvn_test_compile(${t})
      endif()
    endforeach()
  endwhile()
endfunction()
if(CVN_TESTS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL cvn_test_pch_all)
endif()

# Once every folder has declared its targets: the test programs' batches
# leave out what cmake/unity_excluded.txt names, each line a source file
# (its path in the repository), which then compiles alone, or a test
# program, whose files all do. A line naming neither (a file moved or gone)
# is only reported.
function(cvn_unity_exclusions)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity_excluded.txt lines REGEX "^[^#]")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                  ${PROJECT_SOURCE_DIR}/cmake/unity_excluded.txt)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(all_dirs "")
  while(dirs)
    list(POP_FRONT dirs dir)
    list(APPEND all_dirs ${dir})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(TARGET ${line})
      set_target_properties(${line} PROPERTIES UNITY_BUILD OFF)
    elseif(EXISTS ${PROJECT_SOURCE_DIR}/${line})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${line} DIRECTORY ${all_dirs}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      message(WARNING "cmake/unity_excluded.txt: ${line} is neither a target nor a file")
    endif()
  endforeach()
endfunction()
if(CVN_UNITY AND CVN_TESTS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL cvn_unity_exclusions)
endif()

function(cvn_tests)
  cmake_parse_arguments(A "" "NAME" "LINKS" ${ARGN})
  if(NOT CVN_TESTS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${A_NAME} ${srcs})
  cvn_source_dirs(src_dirs)
  target_include_directories(${A_NAME} PRIVATE ${src_dirs} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${A_NAME} PRIVATE ${A_LINKS} cvntest GTest::gtest GTest::gmock GTest::gtest_main)
  cvn_test_compile(${A_NAME})
  cvn_gtest_suites(${A_NAME} PROPERTIES TIMEOUT 120)
endfunction()

function(cvn_part library name)
  cmake_parse_arguments(A "ALL" "" "" ${ARGN})
  get_target_property(srcs ${library} SOURCES)
  get_target_property(dir ${library} SOURCE_DIR)
  if(A_ALL)
    # Every source not yet in a part of its own.
    set(part_srcs ${srcs})
    list(FILTER part_srcs EXCLUDE REGEX "^\\$<TARGET_OBJECTS:")
  else()
    list(TRANSFORM A_UNPARSED_ARGUMENTS PREPEND ${dir}/ OUTPUT_VARIABLE part_srcs)
  endif()
  add_library(${name} OBJECT ${part_srcs})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # Compiled as the library compiles them (its definitions, the exporting
  # macro's building switch among them, and its include folders).
  get_target_property(defs ${library} COMPILE_DEFINITIONS)
  target_compile_definitions(${name} PRIVATE ${defs})
  get_target_property(incs ${library} INCLUDE_DIRECTORIES)
  target_include_directories(${name} PUBLIC ${incs})
  get_target_property(links ${library} LINK_LIBRARIES)
  if(links)
    target_link_libraries(${name} PUBLIC ${links})
  endif()
  list(REMOVE_ITEM srcs ${part_srcs})
  set_property(TARGET ${library} PROPERTY SOURCES ${srcs} $<TARGET_OBJECTS:${name}>)
  set_property(TARGET ${library} PROPERTY LINKER_LANGUAGE CXX)
endfunction()

function(cvn_export_check target list_file)
  cmake_parse_arguments(A "" "TESTING" "" ${ARGN})
  # The list also serves the check over every shipped library's C++ names
  # (cmake/CvnPackage.cmake); the test-build-only list does not.
  set_property(TARGET ${target} PROPERTY CVN_EXPORT_LIST ${list_file})
  set(testing "")
  if(A_TESTING)
    set_property(TARGET ${target} PROPERTY CVN_EXPORT_TESTING_LIST ${A_TESTING})
    cvn_export_only_listed(${target})
    if(CVN_TESTS)
      set(testing -DTESTING_LIST=${A_TESTING})
    endif()
  endif()
  if(NOT CVN_TESTS)
    return()
  endif()
  add_test(NAME ${target}.exports
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DLIST=${list_file} ${testing}
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  # Building the library's test program builds the library this check
  # reads, also where the program links only the library's parts.
  # (The name is written into the call: a deferred call reads variables
  # only when it runs.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL cvn_tests_build_library [[${target}]])")
endfunction()

function(cvn_tests_build_library library)
  if(TARGET ${library}_tests)
    add_dependencies(${library}_tests ${library})
  endif()
endfunction()

# cvn_export_only_listed(<library>): only the names of the library's export
# list (cvn_export_check) leave it, and in a tree with the tests those of its
# test-build-only list: a linker version script makes every other name
# local, the template copies a build without inlining emits included.
function(cvn_export_only_listed library)
  get_target_property(list ${library} CVN_EXPORT_LIST)
  cvn_listed_names(${list} names list_files)
  get_target_property(testing ${library} CVN_EXPORT_TESTING_LIST)
  if(CVN_TESTS AND testing)
    cvn_listed_names(${testing} testing_names testing_files)
    list(APPEND names ${testing_names})
    list(APPEND list_files ${testing_files})
  endif()
  list(JOIN names ";\n    " globals)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${library}.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    ${globals};\n  local: *;\n};\n")
  target_link_options(${library} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${library} APPEND PROPERTY LINK_DEPENDS ${map})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_files})
endfunction()
