# Installation of the suite, read once every folder has declared its
# targets (the top CMakeLists includes it last):
# - each client library (cvn_library outside standin/ and testpeers/) is
#   installed with its SONAME links, the C headers of its include/ folder
#   under include/corvane/, an imported target Corvane::<name> in the CMake package
#   Corvane and a pkg-config file;
# - the internal libraries a client library needs at run time (stand-ins)
#   are installed as run-time files only: no headers, no development link,
#   not part of any target's installed interface;
# - CPack makes the Debian packages from three components: "runtime"
#   (libcorvane<major>: the libraries and the message database), "dev"
#   (libcorvane-dev: headers, development links, CMake package, .pc files)
#   and "testserver" (corvane-testserver: the test server and the example
#   session program).
include(CMakePackageConfigHelpers)

set(CVN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)
set(CVN_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/corvane)

get_property(cvn_clients GLOBAL PROPERTY CVN_CLIENT_LIBRARIES)

# The libraries a target loads, followed through every library declared
# with cvn_library (plain target names only: generator expressions name
# nothing that is linked into the file itself).
function(cvn_link_closure out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(links ${t} LINK_LIBRARIES)
    foreach(l IN LISTS links)
      if(TARGET ${l})
        get_target_property(kind ${l} CVN_LIBRARY_KIND)
        if(kind)
          list(APPEND queue ${l})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

cvn_link_closure(cvn_runtime_libs ${cvn_clients})

# Every shipped library's file and export list, for the check that a C++
# name in an export list is taken by another shipped library.
if(CVN_TESTS)
  set(cvn_shipped "")
  foreach(lib IN LISTS cvn_runtime_libs)
    get_target_property(list ${lib} CVN_EXPORT_LIST)
    if(NOT list)
      set(list "")
    endif()
    string(APPEND cvn_shipped "$<TARGET_FILE:${lib}>|${list}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/shipped_exports.txt CONTENT "${cvn_shipped}")
  add_test(NAME exports.cxx_taken
           COMMAND ${CMAKE_COMMAND} -DSHIPPED=${CMAKE_BINARY_DIR}/shipped_exports.txt
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endif()
set(cvn_header_dirs "")
set(cvn_pc_files "")

# The stand-in libraries have generic names (libcvnw32, libxlcall32 ...):
# they live in a private folder below the library folder, which no program
# outside the suite searches; the client libraries find them there through
# their RUNPATH, and they find each other and the client libraries they use
# beside and above themselves.
set(CVN_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/corvane)
foreach(lib IN LISTS cvn_runtime_libs)
  get_target_property(kind ${lib} CVN_LIBRARY_KIND)
  if(NOT kind STREQUAL "client")
    set_property(TARGET ${lib} PROPERTY INSTALL_RPATH "$ORIGIN;$ORIGIN/..")
    install(TARGETS ${lib} LIBRARY DESTINATION ${CVN_PRIVATE_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
    continue()
  endif()
  set_property(TARGET ${lib} PROPERTY INSTALL_RPATH "$ORIGIN;$ORIGIN/corvane")

  install(TARGETS ${lib} EXPORT CorvaneTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)

  # Include folders: the tree's own paths hold only inside the build; the
  # installed target has include/corvane. Folders named include/ are public
  # headers and are installed whole; any other (a src/ folder) stays out.
  get_target_property(dirs ${lib} INTERFACE_INCLUDE_DIRECTORIES)
  set(new_dirs "")
  foreach(d IN LISTS dirs)
    if(d MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${d}")
      list(APPEND new_dirs "${d}")
      continue()
    endif()
    list(APPEND new_dirs "$<BUILD_INTERFACE:${d}>")
    if(d MATCHES "/include$" AND d MATCHES "^${PROJECT_SOURCE_DIR}/" AND NOT d IN_LIST cvn_header_dirs)
      list(APPEND cvn_header_dirs ${d})
    endif()
  endforeach()
  list(APPEND new_dirs "$<INSTALL_INTERFACE:${CVN_INCLUDE_SUBDIR}>")
  set_property(TARGET ${lib} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${new_dirs}")

  # Link interface: client libraries stay (they are Corvane:: targets too);
  # internal ones count only inside the build tree, since no installed
  # header needs them and the library itself already records them.
  get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
  set(new_links "")
  set(requires "")
  if(links)
    foreach(l IN LISTS links)
      if(TARGET ${l})
        get_target_property(lkind ${l} CVN_LIBRARY_KIND)
        if(lkind STREQUAL "client")
          list(APPEND new_links ${l})
          get_target_property(pc ${l} CVN_PKG_CONFIG)
          list(APPEND requires "${pc} = ${PROJECT_VERSION}")
        else()
          list(APPEND new_links "$<BUILD_INTERFACE:${l}>")
        endif()
      else()
        list(APPEND new_links "${l}")
      endif()
    endforeach()
    set_property(TARGET ${lib} PROPERTY INTERFACE_LINK_LIBRARIES "${new_links}")
  endif()

  # The pkg-config file; its prefix is filled in when it is installed, so
  # the file names the prefix it was installed under (/usr in the packages).
  get_target_property(pc ${lib} CVN_PKG_CONFIG)
  get_target_property(output_name ${lib} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${lib})
  endif()
  list(JOIN requires ", " requires)
  set(pc_template ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc.in)
  file(WRITE ${pc_template}
       "prefix=@PREFIX@\n"
       "exec_prefix=\${prefix}\n"
       "libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}\n"
       "includedir=\${prefix}/${CVN_INCLUDE_SUBDIR}\n"
       "\n"
       "Name: ${pc}\n"
       "Description: Corvane client suite: the ${lib} library\n"
       "Version: ${PROJECT_VERSION}\n"
       "Requires.private: ${requires}\n"
       "Libs: -L\${libdir} -l${output_name}\n"
       "Cflags: -I\${includedir}\n")
  list(APPEND cvn_pc_files ${pc})
endforeach()

# What an outside program includes are the C headers at the top of each
# include folder; the C++ headers below (cvn/...) serve the libraries of
# the tree among themselves and are not installed.
foreach(d IN LISTS cvn_header_dirs)
  install(DIRECTORY ${d}/ DESTINATION ${CVN_INCLUDE_SUBDIR} COMPONENT dev
          FILES_MATCHING PATTERN "*.h" PATTERN "cvn" EXCLUDE)
endforeach()

# (Each install writes its copies in a folder of its own: the tests install
# from one build into several places at once.)
install(CODE "
  string(MD5 cvn_pc_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(cvn_pc_dir \"${CMAKE_BINARY_DIR}/pkgconfig/\${cvn_pc_dir}\")
  foreach(pc ${cvn_pc_files})
    file(READ \"${CMAKE_BINARY_DIR}/pkgconfig/\${pc}.pc.in\" text)
    string(REPLACE \"@PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
    file(WRITE \"\${cvn_pc_dir}/\${pc}.pc\" \"\${text}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
         FILES \"\${cvn_pc_dir}/\${pc}.pc\")
  endforeach()" COMPONENT dev)

# The CMake package: find_package(Corvane 5.0) takes any 5.x.
install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION ${CVN_CMAKE_PACKAGE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/cmake/CorvaneConfig.cmake
                              INSTALL_DESTINATION ${CVN_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/CorvaneConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/CorvaneConfig.cmake ${CMAKE_BINARY_DIR}/cmake/CorvaneConfigVersion.cmake
        DESTINATION ${CVN_CMAKE_PACKAGE_DIR} COMPONENT dev)

# Debian packages (cpack -G DEB in the build folder). The first line of a
# component's description is its package's synopsis.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CVN_PACKAGE_MAINTAINER "Corvane client developers <corvane-client@localhost>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT ${CVN_PACKAGE_MAINTAINER})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev testserver)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(cvn_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(cvn_runtime_package libcorvane${PROJECT_VERSION_MAJOR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${cvn_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file that lets other packages depend on the libraries: one
# line per run-time library, "<name> <major> <package> (>= <version>)".
# It is written here from the libraries' names rather than by CPack, whose
# own writer (GENERATE_SHLIBS) holds for every component and so runs file(1)
# on each of the development package's hundreds of headers, which have
# nothing to find. CPack still adds ldconfig to postinst/postrm, as the
# run-time package holds shared libraries.
set(cvn_shlibs "")
foreach(lib IN LISTS cvn_runtime_libs)
  get_target_property(output_name ${lib} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${lib})
  endif()
  list(APPEND cvn_shlibs
       "lib${output_name} ${PROJECT_VERSION_MAJOR} ${cvn_runtime_package} (>= ${cvn_deb_version})")
endforeach()
list(SORT cvn_shlibs)
list(JOIN cvn_shlibs "\n" cvn_shlibs)
file(WRITE ${CMAKE_BINARY_DIR}/cpack/runtime/shlibs "${cvn_shlibs}\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/cpack/runtime/shlibs)
# No binaries in the development package: nothing for dpkg-shlibdeps.
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
# Local SQL access loads the ODBC driver manager by name when it is used.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "libodbc2")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Corvane client suite: run-time libraries
The client libraries of the Corvane multidimensional database server
(platform services, transport, client API ...) and the message database.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libcorvane-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${cvn_runtime_package} (= ${cvn_deb_version})")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Corvane client suite: development files
Headers, development links, the CMake package Corvane and the
pkg-config files of the Corvane client libraries.")

set(CPACK_DEBIAN_TESTSERVER_PACKAGE_NAME corvane-testserver)
set(CPACK_DEBIAN_TESTSERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TESTSERVER_PACKAGE_DEPENDS "${cvn_runtime_package} (= ${cvn_deb_version})")
# dpkg-shlibdeps runs in the component's staging folder; the libraries the
# example program needs are staged beside it, in the run-time component's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}
                                                ../runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CVN_PRIVATE_LIBDIR})
set(CPACK_COMPONENT_TESTSERVER_DESCRIPTION
    "Corvane client suite: test server and example session
A Corvane server for tests with its sample database, serving on the
loopback interface, and the example program that runs a session on it.")

# Each package's /usr/share/doc/<package>: its copyright file and its
# changelog, compressed as Debian keeps it (made at configure time, with no
# time stamp in the compressed file).
find_program(CVN_GZIP gzip REQUIRED)
set(cvn_doc_packages "")
foreach(pair "runtime;${cvn_runtime_package}" "dev;libcorvane-dev" "testserver;corvane-testserver")
  list(GET pair 0 component)
  list(GET pair 1 CVN_PACKAGE)
  set(CVN_DEB_VERSION ${cvn_deb_version})
  set(doc ${CMAKE_BINARY_DIR}/cpack/doc/${CVN_PACKAGE})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${doc}/changelog.Debian @ONLY)
  execute_process(COMMAND ${CVN_GZIP} -9nf ${doc}/changelog.Debian RESULT_VARIABLE gz)
  if(NOT gz EQUAL 0)
    message(FATAL_ERROR "gzip of ${doc}/changelog.Debian failed")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${doc}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CVN_PACKAGE} COMPONENT ${component})
  list(APPEND cvn_doc_packages ${CVN_PACKAGE})
endforeach()
include(CPack)

# The install tests in the test build, the package test in the release tree.
add_subdirectory(tests/install)

include(${CMAKE_CURRENT_LIST_DIR}/CvnLoadable.cmake)
