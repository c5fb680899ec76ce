# Fails when a client library's shared object imports a call that would take
# its host down or write to the host's console: abort, the exit family, the
# printf-to-console family, or the standard output and error streams (C and
# C++). Writing to a file through a FILE* is not console output and is not
# checked; the streams themselves are. A failed assert (__assert_fail) is
# allowed: it only exists in a debug build.
#
#   cmake -DLIB=<shared object> -DNAME=<library> -DALLOW=<allow-list> -P CheckImports.cmake
#
# The allow-list holds "<library> <symbol>" lines, each for a use the
# library's interface requires (a comment above it says which); '#' starts a
# comment.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...) in script mode
set(forbidden
    abort exit _exit _Exit quick_exit
    printf vprintf puts putchar putchar_unlocked perror psignal psiginfo __printf_chk __vprintf_chk
    err errx verr verrx warn warnx vwarn vwarnx error error_at_line
    stdout stderr _IO_2_1_stdout_ _IO_2_1_stderr_
    _ZSt4cout _ZSt4cerr _ZSt4clog _ZSt5wcout _ZSt5wcerr _ZSt5wclog)
# Readable names of the C++ streams, for the message.
set(readable__ZSt4cout "std::cout")
set(readable__ZSt4cerr "std::cerr")
set(readable__ZSt4clog "std::clog")
set(readable__ZSt5wcout "std::wcout")
set(readable__ZSt5wcerr "std::wcerr")
set(readable__ZSt5wclog "std::wclog")

execute_process(COMMAND nm -D --undefined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()

set(allowed "")
file(STRINGS ${ALLOW} lines REGEX "^[^#]")
foreach(l IN LISTS lines)
  string(STRIP "${l}" l)
  if(l MATCHES "^([A-Za-z0-9_]+)[ \t]+([A-Za-z0-9_]+)$")
    if(CMAKE_MATCH_1 STREQUAL NAME)
      list(APPEND allowed "${CMAKE_MATCH_2}")
    endif()
  elseif(l)
    message(FATAL_ERROR "${ALLOW}: not a \"<library> <symbol>\" line: ${l}")
  endif()
endforeach()

string(REPLACE "\n" ";" imports "${out}")
set(found "")
foreach(line IN LISTS imports)
  # "                 U abort@GLIBC_2.2.5" (w for a weak import)
  if(line MATCHES "^ *[Uw] ([^@ ]+)")
    set(sym "${CMAKE_MATCH_1}")
    if(sym IN_LIST forbidden AND NOT sym IN_LIST allowed)
      if(DEFINED readable_${sym})
        set(sym "${sym} (${readable_${sym}})")
      endif()
      list(APPEND found "${sym}")
    endif()
  endif()
endforeach()
if(found)
  list(JOIN found ", " found)
  message(FATAL_ERROR "${NAME} imports ${found}: a client library must not end its host's process or "
                      "write to its console (add a line to ${ALLOW} only for a use its interface requires)")
endif()
message(STATUS "${NAME}: no forbidden imports")
