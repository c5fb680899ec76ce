# Compares the dynamic symbols a shared library defines with its export list
# (with TESTING_LIST, with its test-build-only list as well).
# The list holds one exported name a line, C names as they are and C++ names
# mangled (the C++ interface one library offers the others, e.g. a library's
# cxx.txt, each name under a comment with its readable form); '#' starts a
# comment. Every defined dynamic symbol must be listed, C or C++, and every
# listed one defined.
#
# With SHIPPED instead of LIB/LIST, a second check over every library the
# suite installs: a mangled (C++) name in a shipped library's export list
# must be one that another shipped library takes from it (an undefined
# dynamic symbol of that library). C++ names that only tests, benchmarks or
# fuzz targets call are no part of a shipped library's interface: those
# programs reach the internals through OBJECT libraries, or through the
# library's test-build-only list (testing/exports.txt, exported only in a
# tree with the tests and not checked here). SHIPPED names a file of lines "<library file>|<export list>" (the
# list empty for a library without one). No name is let pass.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...) in script mode
cmake_policy(SET CMP0007 NEW)

include(${CMAKE_CURRENT_LIST_DIR}/CvnExportList.cmake)

if(SHIPPED)
  file(STRINGS ${SHIPPED} entries)
  set(libs "")
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 lib)
    list(APPEND libs ${lib})
    execute_process(COMMAND nm -D --undefined-only ${lib} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "nm failed on ${lib}")
    endif()
    string(REGEX MATCHALL "_Z[^\n]+" taken_${lib} "${out}")
  endforeach()
  set(faults "")
  set(checked 0)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(LENGTH fields n)
    if(n LESS 2)
      continue()
    endif()
    list(GET fields 0 lib)
    list(GET fields 1 list)
    if(NOT list)
      continue()
    endif()
    cvn_listed_names(${list} names)
    list(FILTER names INCLUDE REGEX "^_Z")
    # Every other shipped library's takings, once.
    set(taken "")
    foreach(other IN LISTS libs)
      if(NOT other STREQUAL lib)
        list(APPEND taken ${taken_${other}})
      endif()
    endforeach()
    foreach(name IN LISTS names)
      math(EXPR checked "${checked} + 1")
      set(forms ${name})
      # The complete-object and base-object forms of a constructor (C1, C2)
      # or destructor (D1, D2, and the deleting D0) stand for each other: a
      # caller takes one of them, and clang makes only C2 for an abstract
      # class.
      if(name MATCHES "^(_ZN.*)C[12](E.*)$")
        list(APPEND forms "${CMAKE_MATCH_1}C1${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}C2${CMAKE_MATCH_2}")
      elseif(name MATCHES "^(_ZN.*)D[012](E.*)$")
        list(APPEND forms "${CMAKE_MATCH_1}D0${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}D1${CMAKE_MATCH_2}"
             "${CMAKE_MATCH_1}D2${CMAKE_MATCH_2}")
      endif()
      set(used FALSE)
      foreach(f IN LISTS forms)
        if(f IN_LIST taken)
          set(used TRUE)
          break()
        endif()
      endforeach()
      if(NOT used)
        get_filename_component(libname ${lib} NAME)
        string(REGEX REPLACE "\\.so\\..*$" ".so" libname "${libname}")
        list(APPEND faults "${libname}: ${name}")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "C++ names exported but taken by no other shipped library:\n  ${text}")
  endif()
  message(STATUS "${checked} C++ exports checked")
  return()
endif()

execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(have "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ ([TDBRVWiu]) (.+)$")
    # Weak C++ symbols outside namespace cvn are instantiations of standard
    # library templates (std::span, std::to_string ...) that the compiler
    # emits with default visibility; they are no library's interface, and
    # neither are the standard library's own templates over our types
    # (std::__detail::operator== on a map of ours, __gnu_cxx's iterator
    # operators), nor the type information of function types that clang's
    # function sanitizer emits. Weak symbols of our own namespace are
    # checked like the others.
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(kind MATCHES "^[VWu]$" AND name MATCHES "^_Z"
       AND (NOT name MATCHES "3cvn" OR name MATCHES "^_ZN?K?(St|9__gnu_cxx)" OR name MATCHES "^_ZT[IS][PK]*F"))
      continue()
    endif()
    list(APPEND have "${name}")
  endif()
endforeach()
# LIST is one file, or a folder of *.txt lists; TESTING_LIST, in a tree with
# the tests, the library's test-build-only list (names it exports there too).
cvn_listed_names(${LIST} want)
if(TESTING_LIST)
  cvn_listed_names(${TESTING_LIST} testing_names)
  list(APPEND want ${testing_names})
endif()
set(missing "")
foreach(w IN LISTS want)
  # clang makes no complete-object constructor (C1) for an abstract class,
  # whose objects are only ever parts of others; its base-object
  # constructor (C2) stands for it.
  if(NOT w IN_LIST have AND w MATCHES "^(_ZN.*)C1(E.*)$")
    set(base_ctor "${CMAKE_MATCH_1}C2${CMAKE_MATCH_2}")
    if(base_ctor IN_LIST have)
      continue()
    endif()
  endif()
  if(NOT w IN_LIST have)
    list(APPEND missing "${w}")
  endif()
endforeach()
set(extra "")
foreach(h IN LISTS have)
  if(h MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
    continue()
  endif()
  if(NOT h IN_LIST want)
    list(APPEND extra "${h}")
  endif()
endforeach()
if(missing OR extra)
  message(FATAL_ERROR "export list mismatch for ${LIB}\n  missing: ${missing}\n  not listed: ${extra}")
endif()
list(LENGTH want n)
message(STATUS "${n} exports checked")
