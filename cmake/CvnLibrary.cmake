# Helpers every deliverable's CMakeLists uses.
#
# cvn_library(NAME <target> EXPORT_MACRO <MACRO> [LINKS <targets...>] [SOURCES <extra...>] [RECURSE])
#   A SHARED library from src/*.cpp of the current folder (and the folders
#   below src/ with RECURSE), public headers in include/. <MACRO>_BUILDING is defined while the library itself compiles,
#   so the export macro of its header marks symbols as visible.
# cvn_tests(NAME <target> [LINKS <targets...>])
#   One GoogleTest program from tests/*_test.cpp, each test a CTest entry.
# cvn_export_check(<target> <list file or folder of *.txt lists>)
#   A CTest entry that compares the library's dynamic symbols with its
#   export list: every listed name is exported, nothing unlisted leaks out.

function(cvn_library)
  cmake_parse_arguments(A "RECURSE" "NAME;EXPORT_MACRO" "LINKS;SOURCES" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  endif()
  add_library(${A_NAME} SHARED ${srcs} ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_definitions(${A_NAME} PRIVATE ${A_EXPORT_MACRO}_BUILDING=1)
  if(A_LINKS)
    target_link_libraries(${A_NAME} PUBLIC ${A_LINKS})
  endif()
  target_link_options(${A_NAME} PRIVATE -Wl,--no-undefined)
endfunction()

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
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${A_NAME} PRIVATE ${A_LINKS} cvntest GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

function(cvn_export_check target list_file)
  if(NOT CVN_TESTS)
    return()
  endif()
  add_test(NAME ${target}.exports
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DLIST=${list_file}
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()
