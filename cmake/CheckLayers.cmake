# Checks that the layers' include arrows point down:
#  - no file outside net/ includes a header of net/src (the transport's C++
#    interface for other libraries is net/include/cvn/net/), and no
#    CMakeLists.txt outside net/ puts net/src on an include path;
#  - no file in platform/ includes a header from above it (only platform/
#    headers, and the shared test support in tests/ for test files).
# An include "x" is resolved as the compiler would find it: the file's own
# folder, its library's src/, include/ and tests/, then every library's
# include/ folder. Headers not found in the tree (system headers) are not
# judged.
#   cmake -DROOT=<tree> -P CheckLayers.cmake
cmake_policy(SET CMP0057 NEW)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not given")
endif()

set(folders platform net api standin dataload outline spread utils drill basic reqdrv testpeers bench fuzz
            examples tests)
set(files "")
set(lists "")
foreach(top IN LISTS folders)
  if(IS_DIRECTORY ${ROOT}/${top})
    file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${top}/*.cpp ${ROOT}/${top}/*.hpp ${ROOT}/${top}/*.h
         ${ROOT}/${top}/*.c)
    list(APPEND files ${found})
    file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${top}/CMakeLists.txt ${ROOT}/${top}/*.cmake)
    list(APPEND lists ${found})
  endif()
endforeach()

# Every library's public include folder, one or two levels down.
file(GLOB include_dirs RELATIVE ${ROOT} ${ROOT}/*/include ${ROOT}/*/*/include)

# The library folder a file belongs to: the folder above its src/, include/,
# tests/, tools/ or app/ (net/src/x.cpp -> net, platform/util/include/... ->
# platform/util); else its top folder.
function(library_root rel out)
  if(rel MATCHES "^([^/]+/[^/]+)/(src|include|tests|tools|app)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(rel MATCHES "^([^/]+)/(src|include|tests|tools|app|targets)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    string(REGEX REPLACE "/.*" "" top "${rel}")
    set(${out} ${top} PARENT_SCOPE)
  endif()
endfunction()

set(faults "")
foreach(rel IN LISTS files)
  file(STRINGS ${ROOT}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  if(NOT lines)
    continue()
  endif()
  get_filename_component(dir ${rel} DIRECTORY)
  library_root(${rel} lib)
  set(candidates ${dir} ${lib}/src ${lib}/include ${lib}/tests ${include_dirs})
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    set(resolved "")
    foreach(c IN LISTS candidates)
      if(EXISTS ${ROOT}/${c}/${name})
        file(RELATIVE_PATH resolved ${ROOT} ${ROOT}/${c}/${name})
        break()
      endif()
    endforeach()
    if(NOT resolved)
      if(NOT rel MATCHES "^net/" AND EXISTS ${ROOT}/net/src/${name})
        list(APPEND faults "${rel}: includes net/src/${name}")
      endif()
      continue()
    endif()
    if(NOT rel MATCHES "^net/" AND resolved MATCHES "^net/src/")
      list(APPEND faults "${rel}: includes ${resolved}")
    endif()
    if(rel MATCHES "^platform/" AND NOT resolved MATCHES "^platform/")
      if(NOT (rel MATCHES "/tests/" AND resolved MATCHES "^tests/"))
        list(APPEND faults "${rel}: includes ${resolved}, above platform/")
      endif()
    endif()
  endforeach()
endforeach()

foreach(rel IN LISTS lists)
  if(rel MATCHES "^net/")
    continue()
  endif()
  file(STRINGS ${ROOT}/${rel} lines REGEX "net/src")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND faults "${rel}: names net/src: ${line}")
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "include arrows that point the wrong way:\n  ${text}")
endif()
list(LENGTH files n)
message(STATUS "${n} files checked")
