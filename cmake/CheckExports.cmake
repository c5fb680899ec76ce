# Compares the dynamic symbols a shared library defines with its export list.
# The list holds one exported name a line, C names as they are and C++ names
# mangled (the C++ interface one library offers the others, e.g. a library's
# cxx.txt, each name under a comment with its readable form); '#' starts a
# comment. Every defined dynamic symbol must be listed, C or C++, and every
# listed one defined.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...) in script mode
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
# LIST is one file, or a folder whose *.txt files together make the list
# (one file per family of exports, so families are added independently).
if(IS_DIRECTORY ${LIST})
  file(GLOB list_files ${LIST}/*.txt)
else()
  set(list_files ${LIST})
endif()
set(listed "")
foreach(f IN LISTS list_files)
  file(STRINGS ${f} part REGEX "^[^#]")
  list(APPEND listed ${part})
endforeach()
set(want "")
foreach(l IN LISTS listed)
  string(STRIP "${l}" l)
  if(l)
    list(APPEND want "${l}")
  endif()
endforeach()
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
