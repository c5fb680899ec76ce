# Checks that the sources of the libraries written in the one dialect keep to
# it, by two simple line rules over every .cpp and .hpp under <library>/src:
#  - no silent catch-all: a `catch (...)` block must answer (a `return`) or
#    rethrow (a `throw`); a block with neither swallows what went wrong;
#  - no int32 status helper: a function whose head starts a line with the
#    return type `int32_t`, `std::int32_t` or `int` must not pass a status
#    on by number (`if (rc != 0) return rc;`, on one line or split after the
#    `)`); internal code answers Status. Exported C entry points are not
#    judged (their heads start with `extern "C"` or the library's export
#    macro, and the interface fixes their answers), nor are functions whose
#    heads are indented (members defined inside their class).
# A function the rule must let pass (a callback whose C signature an
# interface fixes, say) has a line "<library folder> <function> <why>" in the
# allow-list; a line without a reason is refused.
# Braces and words are counted as written: a brace or a `return` inside a
# string or a trailing comment counts too; `//` comments are dropped first.
#
#   cmake -DROOT=<tree> -DALLOW=<allow-list> [-DLIBRARIES=<folder;...>] -P CheckDialect.cmake
#
# LIBRARIES defaults to every folder of the project with a src folder (the
# deliverables, the stand-in hosts, the test peers and the testing faces),
# found afresh at each run, so a new library is checked from its first day. A
# library whose src folder yields no source is refused, as a check that read
# nothing has shown nothing (a ROOT or folder name that globs nothing).
# ROOT and ALLOW may be given relative to the working folder.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...) in script mode
cmake_policy(SET CMP0007 NEW)  # lists keep empty elements (the blank lines)
if(NOT ROOT OR NOT ALLOW)
  message(FATAL_ERROR "ROOT and ALLOW must be given")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
get_filename_component(ALLOW "${ALLOW}" ABSOLUTE)
if(NOT DEFINED LIBRARIES)
  # Every folder of the tree holding a src folder, so that a library joins
  # the check when it is made; the build trees, the repository's own folder
  # and cmake/ (whose fixtures hold planted faults) are passed over.
  set(LIBRARIES "")
  file(GLOB tops LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
  foreach(top IN LISTS tops)
    if(NOT IS_DIRECTORY ${ROOT}/${top} OR top MATCHES "^(\\.|build|cmake$)")
      continue()
    endif()
    file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/${top}/*)
    foreach(dir IN LISTS found)
      if(dir MATCHES "(^|/)src$" AND IS_DIRECTORY ${ROOT}/${dir})
        string(REGEX REPLACE "/src$" "" lib "${dir}")
        if(NOT lib MATCHES "/src(/|$)")
          list(APPEND LIBRARIES ${lib})
        endif()
      endif()
    endforeach()
  endforeach()
  list(SORT LIBRARIES)
endif()

# The allow-list: allowed_<folder> holds the function names of a library.
file(STRINGS ${ALLOW} allow_lines REGEX "^[^#]")
foreach(l IN LISTS allow_lines)
  string(STRIP "${l}" l)
  if(l MATCHES "^([A-Za-z0-9_/]+)[ \t]+([A-Za-z_][A-Za-z0-9_:~]*)[ \t]+[^ \t]")
    string(REPLACE "/" "_" key "${CMAKE_MATCH_1}")
    list(APPEND allowed_${key} "${CMAKE_MATCH_2}")
  elseif(l)
    message(FATAL_ERROR "${ALLOW}: not a \"<library> <function> <why>\" line: ${l}")
  endif()
endforeach()

set(int_types "int32_t" "std::int32_t" "int")
set(not_heads return if for while switch else case do delete new throw using typedef namespace template class
    struct enum union extern goto static_assert co_return)

set(faults "")
foreach(lib IN LISTS LIBRARIES)
  if(NOT IS_DIRECTORY ${ROOT}/${lib}/src)
    message(FATAL_ERROR "${lib}: no src folder under ${ROOT}")
  endif()
  string(REPLACE "/" "_" key "${lib}")
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${lib}/src/*.cpp ${ROOT}/${lib}/src/*.hpp)
  if(NOT sources)
    list(APPEND faults "${lib}/src: no .cpp or .hpp file under ${ROOT}: nothing was checked")
    continue()
  endif()
  list(SORT sources)
  foreach(rel IN LISTS sources)
    file(READ ${ROOT}/${rel} text)
    # Split into lines without letting CMake's list syntax see the code.
    string(REPLACE "\\" "<bs>" text "${text}")
    string(REPLACE ";" "<sc>" text "${text}")
    string(REPLACE "[" "<lb>" text "${text}")
    string(REPLACE "]" "<rb>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    set(fn "")
    set(fn_int FALSE)
    set(reported "")
    set(open_var "")
    set(in_catch FALSE)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      string(REGEX REPLACE "//.*$" "" code "${line}")
      string(REPLACE "<sc>" ";" code "${code}")
      # A function head at the start of a line: its return type and name.
      set(head "${code}")
      set(exported FALSE)
      if(head MATCHES "^extern[ \t]+\"C\"[ \t]+(.*)$")
        set(head "${CMAKE_MATCH_1}")
        set(exported TRUE)
      endif()
      if(head MATCHES "^([A-Za-z_][A-Za-z0-9_:<>, *&]*[ *&])([A-Za-z_~][A-Za-z0-9_:~]*)[ \t]*\\(")
        set(type "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        string(REGEX MATCH "^[A-Za-z_]+" first "${type}")
        if(NOT first IN_LIST not_heads)
          string(REGEX REPLACE "^((static|inline|constexpr|friend)[ \t]+)+" "" type "${type}")
          string(STRIP "${type}" type)
          set(fn "${name}")
          set(fn_int FALSE)
          if(type IN_LIST int_types AND NOT exported)
            set(fn_int TRUE)
          endif()
        endif()
      endif()
      # A status passed on by number.
      set(passed "")
      if(code MATCHES "([A-Za-z_][A-Za-z0-9_]*) != 0\\)[ \t]*return ([A-Za-z_][A-Za-z0-9_]*);")
        if(CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
          set(passed "${CMAKE_MATCH_1}")
        endif()
      elseif(open_var AND code MATCHES "^[ \t]*return ([A-Za-z_][A-Za-z0-9_]*);")
        if(CMAKE_MATCH_1 STREQUAL open_var)
          set(passed "${open_var}")
        endif()
      endif()
      set(open_var "")
      if(code MATCHES "([A-Za-z_][A-Za-z0-9_]*) != 0\\)[ \t]*$")
        set(open_var "${CMAKE_MATCH_1}")
      endif()
      if(passed AND fn_int AND NOT fn IN_LIST reported)
        string(REGEX REPLACE "^.*::" "" short "${fn}")
        if(NOT fn IN_LIST allowed_${key} AND NOT short IN_LIST allowed_${key})
          list(APPEND faults "${rel}:${number}: ${fn} answers an int32 status (it passes on ${passed}): answer Status")
        endif()
        list(APPEND reported "${fn}")
      endif()
      # A catch-all: its block runs until its braces close.
      if(NOT in_catch AND code MATCHES "catch[ \t]*\\([ \t]*\\.\\.\\.[ \t]*\\)(.*)$")
        set(in_catch TRUE)
        set(catch_line ${number})
        set(depth 0)
        set(opened FALSE)
        set(answers FALSE)
        set(code "${CMAKE_MATCH_1}")
      endif()
      if(in_catch)
        if(code MATCHES "(^|[^A-Za-z0-9_])(return|throw)([^A-Za-z0-9_]|$)")
          set(answers TRUE)
        endif()
        string(REGEX MATCHALL "{" o "${code}")
        string(REGEX MATCHALL "}" c "${code}")
        list(LENGTH o no)
        list(LENGTH c nc)
        if(no GREATER 0)
          set(opened TRUE)
        endif()
        math(EXPR depth "${depth} + ${no} - ${nc}")
        if(opened AND depth LESS_EQUAL 0)
          set(in_catch FALSE)
          if(NOT answers)
            list(APPEND faults
                 "${rel}:${catch_line}: a catch (...) in ${fn} that neither answers a status nor rethrows swallows the fault")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults n)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "${n} place(s) leave the one dialect:\n  ${listed}\n"
                      "(a function the rule must let pass needs a line in ${ALLOW} saying why)")
endif()
list(JOIN LIBRARIES ", " names)
message(STATUS "the one dialect holds in ${names}")
