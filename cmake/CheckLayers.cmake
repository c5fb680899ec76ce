# Checks that the layers' include and link arrows point down:
#  - no file outside net/ includes a header of net/src (the transport's C++
#    interface for other libraries is net/include/cvn/net/), and no
#    CMakeLists.txt outside net/ puts net/src on an include path;
#  - no file in platform/ includes a header from above it (only platform/
#    headers, and the shared test support in tests/ for test files);
#  - the floor table (cmake/Floors.cmake): a library's own sources and
#    headers include only its own files and the public headers (include/)
#    of the floors its row reaches, and never another library's private
#    files or testing headers (testing/include); every library folder of the tree has a row; and, given the
#    link lines the configure step wrote (LINKS), a library links only
#    libraries of the floors its row names;
#  - the concern floors (CVN_CONCERN_FLOORS in the same file): inside a
#    library split by concern, a concern folder includes nothing of a
#    concern folder above it and declares no function that only a concern
#    folder above it defines, and every concern folder has a level.
#  - no CMake file reaches into another library's tests/ folder (test
#    support shared between libraries lives in tests/support or in the
#    owning library's testing/ face).
# An include "x" is resolved as the compiler would find it: the file's own
# folder, its library's src/ (and the concern folders in it), include/ and
# tests/, then every library's
# include/ folder and testing/include folder. Headers not found in the tree (system headers) are not
# judged.
#   cmake -DROOT=<tree> -DFLOORS=<Floors.cmake> [-DLINKS=<file>] -P CheckLayers.cmake
# LINKS holds one line per library: "<folder> <target> <linked folder>...".
cmake_policy(SET CMP0057 NEW)
cmake_policy(SET CMP0007 NEW)
if(NOT ROOT OR NOT FLOORS)
  message(FATAL_ERROR "ROOT and FLOORS must be given")
endif()
include(${FLOORS})

# The floor table as two maps: floor_uses_<folder> (direct) and
# floor_reach_<folder> (everything reachable through the rows).
set(floor_folders "")
foreach(entry IN LISTS CVN_FLOORS)
  string(REGEX MATCH "^([^:]+):(.*)$" matched "${entry}")
  set(folder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" uses)
  string(REGEX REPLACE "[ \t]+" ";" uses "${uses}")
  list(APPEND floor_folders ${folder})
  set(floor_uses_${folder} ${uses})
endforeach()
foreach(folder IN LISTS floor_folders)
  set(reach ${floor_uses_${folder}})
  set(i 0)
  list(LENGTH reach n)
  while(i LESS n)
    list(GET reach ${i} next)
    if(NOT next IN_LIST floor_folders)
      message(FATAL_ERROR "floor table: ${folder} uses ${next}, which has no row")
    endif()
    foreach(u IN LISTS floor_uses_${next})
      if(NOT u IN_LIST reach)
        list(APPEND reach ${u})
      endif()
    endforeach()
    math(EXPR i "${i} + 1")
    list(LENGTH reach n)
  endwhile()
  if(folder IN_LIST reach)
    message(FATAL_ERROR "floor table: ${folder} reaches itself through its uses (a loop)")
  endif()
  set(floor_reach_${folder} ${reach})
endforeach()

# The floor a path belongs to: the longest folder of the table holding it,
# or "" for paths outside every floor.
function(floor_of rel out)
  set(best "")
  foreach(folder IN LISTS floor_folders)
    string(LENGTH "${folder}" len)
    string(LENGTH "${best}" best_len)
    if(len GREATER best_len AND (rel STREQUAL folder OR rel MATCHES "^${folder}/"))
      set(best ${folder})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The concern floors as one map a library: concern_level_<lib>_<folder>,
# the folder's level counted from the ground (0); concern_libs lists the
# libraries.
set(concern_libs "")
foreach(entry IN LISTS CVN_CONCERN_FLOORS)
  string(REGEX MATCH "^([^:]+):(.*)$" matched "${entry}")
  set(lib "${CMAKE_MATCH_1}")
  string(REPLACE "|" ";" levels "${CMAKE_MATCH_2}")
  list(APPEND concern_libs ${lib})
  set(level 0)
  foreach(names IN LISTS levels)
    string(STRIP "${names}" names)
    string(REGEX REPLACE "[ \t]+" ";" names "${names}")
    foreach(name IN LISTS names)
      if(DEFINED concern_level_${lib}_${name})
        message(FATAL_ERROR "concern floors: ${lib} names ${name} twice")
      endif()
      set(concern_level_${lib}_${name} ${level})
    endforeach()
    math(EXPR level "${level} + 1")
  endforeach()
endforeach()

# The library of the concern floors and the concern folder a path lies in
# (<lib>/src/<folder>/...), or "" and "".
function(concern_of rel out_lib out_folder)
  set(${out_lib} "" PARENT_SCOPE)
  set(${out_folder} "" PARENT_SCOPE)
  foreach(lib IN LISTS concern_libs)
    if(rel MATCHES "^${lib}/src/([^/]+)/")
      set(${out_lib} ${lib} PARENT_SCOPE)
      set(${out_folder} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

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

# Every library's public include folder, one or two levels down, and the
# include folders of the libraries' testing faces (headers for tests,
# benchmarks and fuzz targets, never installed).
file(GLOB include_dirs RELATIVE ${ROOT} ${ROOT}/*/include ${ROOT}/*/*/include)
file(GLOB testing_dirs RELATIVE ${ROOT} ${ROOT}/*/testing/include ${ROOT}/*/*/testing/include)

# The library folder a file belongs to: the folder above its src/, include/,
# tests/, tools/ or app/ (net/src/x.cpp -> net, platform/util/include/... ->
# platform/util); else its top folder.
function(library_root rel out)
  if(rel MATCHES "^(.+)/testing/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(rel MATCHES "^([^/]+/[^/]+/[^/]+)/(src|include|tests|tools|app)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(rel MATCHES "^([^/]+/[^/]+)/(src|include|tests|tools|app)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(rel MATCHES "^([^/]+)/(src|include|tests|tools|app|targets)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    string(REGEX REPLACE "/.*" "" top "${rel}")
    set(${out} ${top} PARENT_SCOPE)
  endif()
endfunction()

set(faults "")
# Every folder that declares a library has a row (a CMakeLists.txt that
# calls cvn_library or add_library, outside tests, fixtures and the
# programs' folders).
foreach(rel IN LISTS lists)
  if(rel MATCHES "(^|/)tests/|^(bench|fuzz|examples|tests|testpeers)/")
    continue()
  endif()
  file(STRINGS ${ROOT}/${rel} declares REGEX "^[ \t]*(cvn_library|add_library)[ \t]*\\(")
  if(declares)
    get_filename_component(dir ${rel} DIRECTORY)
    floor_of(${dir} floor)
    if(NOT floor)
      list(APPEND faults "${dir}: declares a library but has no row in the floor table")
    endif()
  endif()
endforeach()

# Every concern folder of a library in the concern floors has a level.
foreach(lib IN LISTS concern_libs)
  file(GLOB found LIST_DIRECTORIES true RELATIVE ${ROOT}/${lib}/src ${ROOT}/${lib}/src/*)
  foreach(d IN LISTS found)
    if(IS_DIRECTORY ${ROOT}/${lib}/src/${d} AND NOT DEFINED concern_level_${lib}_${d})
      list(APPEND faults "${lib}/src/${d}: a concern folder with no level in the concern floors of ${lib}")
    endif()
  endforeach()
endforeach()

foreach(rel IN LISTS files)
  file(STRINGS ${ROOT}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  if(NOT lines)
    continue()
  endif()
  get_filename_component(dir ${rel} DIRECTORY)
  library_root(${rel} lib)
  # A library split by concern finds its own headers in every folder of src/.
  if(NOT DEFINED concern_dirs_${lib})
    file(GLOB found LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/${lib}/src/*)
    set(concern_dirs_${lib} "")
    foreach(d IN LISTS found)
      if(IS_DIRECTORY ${ROOT}/${d})
        list(APPEND concern_dirs_${lib} ${d})
      endif()
    endforeach()
  endif()
  set(candidates ${dir} ${lib}/src ${concern_dirs_${lib}} ${lib}/include ${lib}/tests ${include_dirs}
                 ${testing_dirs})
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    set(resolved "")
    foreach(c IN LISTS candidates)
      if(EXISTS ${ROOT}/${c}/${name})
        get_filename_component(found_at ${ROOT}/${c}/${name} ABSOLUTE)
        file(RELATIVE_PATH resolved ${ROOT} ${found_at})
        break()
      endif()
    endforeach()
    if(NOT resolved)
      file(GLOB in_net RELATIVE ${ROOT} ${ROOT}/net/src/${name} ${ROOT}/net/src/*/${name})
      if(NOT rel MATCHES "^net/" AND in_net)
        list(GET in_net 0 in_net)
        list(APPEND faults "${rel}: includes ${in_net}")
      endif()
      continue()
    endif()
    if(NOT rel MATCHES "^net/" AND resolved MATCHES "^net/src/")
      list(APPEND faults "${rel}: includes ${resolved}")
    endif()
    # A library's own code (not its tests) against the floor table.
    floor_of(${rel} from)
    floor_of(${resolved} to)
    if(from AND to AND NOT from STREQUAL to AND NOT rel MATCHES "/(tests|testing)/")
      if(NOT to IN_LIST floor_reach_${from})
        list(APPEND faults "${rel}: includes ${resolved}, but ${from} may not use ${to}")
      elseif(resolved MATCHES "/testing/")
        list(APPEND faults "${rel}: includes ${resolved}, a testing header of ${to}")
      elseif(NOT resolved MATCHES "/include/")
        list(APPEND faults "${rel}: includes ${resolved}, a private file of ${to}")
      endif()
    endif()
    # Inside a library split by concern, no include from a lower concern
    # folder into a higher one.
    concern_of(${rel} from_lib from_concern)
    concern_of(${resolved} to_lib to_concern)
    if(from_lib AND from_lib STREQUAL to_lib AND DEFINED concern_level_${from_lib}_${from_concern}
       AND DEFINED concern_level_${to_lib}_${to_concern})
      if(concern_level_${from_lib}_${from_concern} LESS concern_level_${to_lib}_${to_concern})
        list(APPEND faults
             "${rel}: includes ${resolved}, but ${from_concern} lies below ${to_concern} in ${from_lib}")
      endif()
    endif()
    if(rel MATCHES "^platform/" AND NOT resolved MATCHES "^platform/")
      if(NOT (rel MATCHES "/tests/" AND resolved MATCHES "^tests/"))
        list(APPEND faults "${rel}: includes ${resolved}, above platform/")
      endif()
    endif()
  endforeach()
endforeach()

# Inside a library split by concern, no declaration of a function in a
# concern folder whose definition lies only in a concern folder above it:
# the call binds upward at link time although every include points down.
# A file defines a name where a line starts in its first column (namespace
# scope: namespaces are not indented) with a return type and the name,
# unqualified, then `(`, and reaches `{` before any `;`; it declares the
# name where `;` comes first. The names are the library's own, whatever
# the namespace. A name defined on the declaring level or below is never
# faulted, so a static helper of the same name higher up makes no false
# arrow. What the check can miss, never fault wrongly: an overload defined
# above while another is defined below, and a declaration that starts
# indented or holds a `{` (a braced default argument).
string(ASCII 1 semi)
foreach(lib IN LISTS concern_libs)
  file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${lib}/src/*.cpp ${ROOT}/${lib}/src/*.hpp
       ${ROOT}/${lib}/src/*.h)
  set(decl_names "")
  set(def_names "")
  foreach(rel IN LISTS found)
    concern_of(${rel} unused folder)
    if(NOT DEFINED concern_level_${lib}_${folder})
      continue()
    endif()
    set(level ${concern_level_${lib}_${folder}})
    file(READ ${ROOT}/${rel} text)
    # Attributes go; semicolons and brackets would cut the matches up as
    # list items.
    string(REGEX REPLACE "\\[\\[[a-z_:]+\\]\\][ \t]*" "" text "\n${text}")
    string(REPLACE ";" "${semi}" text "${text}")
    string(REPLACE "[" "<" text "${text}")
    string(REPLACE "]" ">" text "${text}")
    string(REGEX MATCHALL "\n[A-Za-z_][^\n${semi}{}()=]*[ *&][A-Za-z_][A-Za-z0-9_]*\\([^${semi}{]*[${semi}{]" heads
           "${text}")
    foreach(head IN LISTS heads)
      string(REGEX MATCH "[ *&]([A-Za-z_][A-Za-z0-9_]*)\\(" unused "${head}")
      set(name ${CMAKE_MATCH_1})
      # The lowest level that defines (or declares) the name, and a file there.
      if(head MATCHES "{$")
        set(kind def)
      else()
        set(kind decl)
      endif()
      if(NOT DEFINED ${kind}_level_${name} OR level LESS ${kind}_level_${name})
        set(${kind}_level_${name} ${level})
        set(${kind}_file_${name} ${rel})
        list(APPEND ${kind}_names ${name})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES decl_names)
  foreach(name IN LISTS decl_names)
    if(DEFINED def_level_${name} AND decl_level_${name} LESS def_level_${name})
      concern_of(${decl_file_${name}} unused below)
      concern_of(${def_file_${name}} unused above)
      list(APPEND faults "${decl_file_${name}}: declares ${name}, defined in ${def_file_${name}}, but ${below} lies below ${above} in ${lib}")
    endif()
    unset(decl_level_${name})
    unset(decl_file_${name})
  endforeach()
  foreach(name IN LISTS def_names)
    unset(def_level_${name})
    unset(def_file_${name})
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

# No CMake file reaches into the tests/ folder of another library (its
# sources, headers or data): what the tests of several libraries share lives
# in tests/support or in the owning library's testing/ face. A path is read
# as CMake would expand it: ${CMAKE_SOURCE_DIR} and ${PROJECT_SOURCE_DIR} are
# the tree, ${CMAKE_CURRENT_SOURCE_DIR} and ${CMAKE_CURRENT_LIST_DIR} and a
# plain relative path are the file's own folder; paths behind other variables
# are not judged. The top tests/ folder is the shared home itself.
foreach(rel IN LISTS lists)
  get_filename_component(dir ${rel} DIRECTORY)
  file(STRINGS ${ROOT}/${rel} lines REGEX "tests")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" code "${line}")
    string(REGEX MATCHALL "[^ \t\"'()=]+" tokens "${code}")
    foreach(token IN LISTS tokens)
      if(NOT token MATCHES "(^|/)tests(/|$)")
        continue()
      endif()
      if(token MATCHES "^\\$\\{(CMAKE|PROJECT)_SOURCE_DIR\\}(/.*)?$")
        set(path "${ROOT}${CMAKE_MATCH_2}")
      elseif(token MATCHES "^\\$\\{CMAKE_CURRENT_(SOURCE|LIST)_DIR\\}(/.*)?$")
        set(path "${ROOT}/${dir}${CMAKE_MATCH_2}")
      elseif(token MATCHES "^[$/]")
        continue()
      else()
        set(path "${ROOT}/${dir}/${token}")
      endif()
      get_filename_component(path "${path}" ABSOLUTE)
      file(RELATIVE_PATH path ${ROOT} "${path}")
      string(FIND "/${path}/" "/tests/" at)
      if(at LESS 0 OR path MATCHES "^\\.\\.")
        continue()
      endif()
      # The library folder above the first tests/ of the path.
      string(SUBSTRING "/${path}" 0 ${at} owner)
      string(REGEX REPLACE "^/" "" owner "${owner}")
      if(owner AND NOT dir STREQUAL owner AND NOT dir MATCHES "^${owner}/")
        string(STRIP "${code}" code)
        list(APPEND faults "${rel}: reaches into ${owner}/tests, the tests of another library: ${code}")
      endif()
    endforeach()
  endforeach()
endforeach()

# The link lines the configure step wrote.
if(LINKS)
  file(STRINGS ${LINKS} link_lines)
  foreach(line IN LISTS link_lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(POP_FRONT fields folder target)
    floor_of(${folder} from)
    if(NOT from)
      list(APPEND faults "${target} (${folder}): a library with no row in the floor table")
      continue()
    endif()
    foreach(linked IN LISTS fields)
      floor_of(${linked} to)
      if(to AND NOT to STREQUAL from AND NOT to IN_LIST floor_uses_${from})
        list(APPEND faults "${target} links a library of ${to}, but ${from} may not use ${to}")
      endif()
    endforeach()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "include arrows that point the wrong way:\n  ${text}")
endif()
list(LENGTH files n)
message(STATUS "${n} files checked")
