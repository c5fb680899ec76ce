# Initial cache of a build of the fuzz targets alone
# (cmake -C fuzz/fuzz-config.cmake -S . -B build-fuzz): clang, every library
# instrumented for libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, optimised a little for fuzzing speed, the
# tests off. scripts/test.sh builds the same targets in its test build.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE "" CACHE STRING "")
set(CMAKE_C_FLAGS "-O1 -g" CACHE STRING "")
set(CMAKE_CXX_FLAGS "-O1 -g" CACHE STRING "")
set(CVN_FUZZ ON CACHE BOOL "")
set(CVN_SANITIZE ON CACHE BOOL "")
set(CVN_TESTS OFF CACHE BOOL "")
set(CVN_BENCH OFF CACHE BOOL "")
