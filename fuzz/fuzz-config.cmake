# Initial cache of the fuzz build (cmake -C fuzz/fuzz-config.cmake -S . -B build-fuzz):
# clang, every library instrumented for libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets on, the tests off.
#
# The libraries are shared, so the sanitizer runtime is the shared one
# (-shared-libsan): a library linked with --no-undefined then finds the
# runtime's symbols, and every program finds the runtime through its rpath.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE "" CACHE STRING "")
set(CVN_FUZZ ON CACHE BOOL "")
set(CVN_TESTS OFF CACHE BOOL "")
set(CVN_BENCH OFF CACHE BOOL "")
set(CVN_SANITIZE OFF CACHE BOOL "")

execute_process(COMMAND clang++ -print-runtime-dir OUTPUT_VARIABLE cvn_rt_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
set(cvn_fuzz_cflags "-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined")
set(cvn_fuzz_ldflags "-fsanitize=address,undefined -shared-libsan -Wl,-rpath,${cvn_rt_dir}")
set(CMAKE_C_FLAGS "${cvn_fuzz_cflags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${cvn_fuzz_cflags}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "${cvn_fuzz_ldflags}" CACHE STRING "")
set(CMAKE_SHARED_LINKER_FLAGS "${cvn_fuzz_ldflags}" CACHE STRING "")
set(CMAKE_MODULE_LINKER_FLAGS "${cvn_fuzz_ldflags}" CACHE STRING "")
