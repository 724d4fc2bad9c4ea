# Build helpers shared by every component: warnings, sanitizers, tests, bundles, fuzzers
# and the module directory (the ready install tree the programs run from).

option(LW_WERROR "Treat warnings as errors" OFF)
option(LW_FUZZ "Build fuzz targets with libFuzzer (clang only)" OFF)
option(LW_BENCH "Build benchmarks" OFF)
option(LW_UNITY_TESTS "Compile each test program's sources in batches (CI builds)" OFF)
set(LW_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")

# The module directory: KNIP, KNPP, bundles, model folders. Tests run programs from here.
set(LW_MODULE_DIR ${CMAKE_BINARY_DIR}/module CACHE INTERNAL "")
file(MAKE_DIRECTORY ${LW_MODULE_DIR})

# ccache caches a unit built with the test programs' precompiled header only with these sloppiness
# settings (no source here uses __DATE__ or __TIME__; the header's defines are on the command line).
find_program(LW_CCACHE ccache)
set(LW_CCACHE_ENV CCACHE_SLOPPINESS=pch_defines,time_macros)
if(LW_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER env ${LW_CCACHE_ENV} ${LW_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER env ${LW_CCACHE_ENV} ${LW_CCACHE})
endif()

if(LW_SANITIZE)
  add_compile_options(-fsanitize=${LW_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${LW_SANITIZE})
  add_compile_definitions(LW_SANITIZED=1)
endif()
if(LW_FUZZ)
  # The ignore list's digest rides on the command line, so an edit to it rebuilds what it steers;
  # ccache hashes the list itself (it leaves a define out of its preprocessed-mode hash and does
  # not read this option's file), so a cached object never stands for one built with another list.
  set(ignore ${CMAKE_SOURCE_DIR}/cmake/fuzz_coverage_ignore.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ignore})
  file(SHA1 ${ignore} ignore_sha1)
  add_compile_options(-fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=${ignore})
  add_compile_definitions(LW_FUZZ_IGNORE_SHA1=${ignore_sha1})
  if(LW_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER env ${LW_CCACHE_ENV} CCACHE_EXTRAFILES=${ignore} ${LW_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER env ${LW_CCACHE_ENV} CCACHE_EXTRAFILES=${ignore} ${LW_CCACHE})
  endif()
endif()

# Every test's time limit, which only stops a hang: programs under the sanitizers run several times
# slower, and the test support's own bounds grow fourfold there too.
if(LW_SANITIZE)
  set(LW_TEST_TIMEOUT 1200)
else()
  set(LW_TEST_TIMEOUT 300)
endif()

# Aggregate targets: the threaded test programs (built alone under ThreadSanitizer) and the fuzzers.
add_custom_target(lw_threads_tests)
add_custom_target(lw_fuzzers)

function(lw_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(LW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# lw_no_undefined(target): a shared object must resolve every name at link time. Not under the
# sanitizers: their runtimes are linked into the programs only, so a sanitized shared object has
# undefined names that the loading program provides.
function(lw_no_undefined target)
  if(NOT LW_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Paths the tests need: sources (fixtures), build tree, module directory.
set(LW_TEST_DEFINITIONS
  LW_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  LW_BINARY_DIR="${CMAKE_BINARY_DIR}"
  LW_MODULE_DIR="${LW_MODULE_DIR}/")

# lw_test_flags(target option...): what every test program, fuzz target and shared test source is
# compiled with: the test paths, the given options and the warnings. The fuzzers' coverage guidance is
# for the code a fuzz target reaches, not for the tests' own code.
function(lw_test_flags target)
  target_compile_definitions(${target} PRIVATE ${LW_TEST_DEFINITIONS})
  target_compile_options(${target} PRIVATE ${ARGN})
  if(LW_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link -Wno-unused-command-line-argument)
  endif()
  lw_warnings(${target})
endfunction()

# lw_test_pch(<out var> <optimisation option>): the program that builds the test programs'
# precompiled header (GoogleTest and the standard headers most tests include) for one optimisation
# level, made on first use. A precompiled header is only taken by a unit compiled with the same
# options, so the program is compiled as a test program is; every test program then reuses its
# header instead of parsing those headers once per unit. -Winvalid-pch (CMake adds it) turns a
# rejected header into a warning, an error with LW_WERROR.
function(lw_test_pch out opt)
  string(REGEX REPLACE "[^A-Za-z0-9]" "" suffix "${opt}")
  set(target lw_test_pch_${suffix})
  if(NOT TARGET ${target})
    add_executable(${target} ${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(${target} PRIVATE GTest::gmock GTest::gtest GTest::gtest_main)
    lw_test_flags(${target} ${opt} -pthread)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # Without a time stamp in it, ccache can cache the header and the units that use it.
      target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    target_precompile_headers(${target} PRIVATE
      <gtest/gtest.h> <algorithm> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
      <functional> <map> <memory> <mutex> <random> <set> <sstream> <string> <thread> <vector>)
    set_property(TARGET ${target} PROPERTY LW_TEST ON)
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# lw_add_gtest(name SOURCES a.cpp... [LIBS lib...] [LABELS l...] [DEPENDS target...] [REFERENCE])
# One GoogleTest program; each test case becomes a CTest test. REFERENCE: the program's own code
# computes reference results over whole pages, tables or weaves, and stays optimised under the
# sanitizers (see below).
function(lw_add_gtest name)
  cmake_parse_arguments(T "REFERENCE" "" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  # A test program's own code is mostly GoogleTest's macros and is optimised for debugging: that
  # takes a third less time to compile, and the code under test keeps its libraries' flags. Under
  # clang's sanitizers it is not optimised at all: there clang's -Og optimises every check the
  # sanitizers add, and a test unit takes about 1.6 times as long to compile as at -O0, with the same
  # checks. A REFERENCE program keeps -Og: its reference code runs several times slower at -O0 there
  # (the tone tables' rebuild and kernel checks: 254 s against 75 s), longer than the compile saves.
  if(LW_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT T_REFERENCE)
    set(opt -O0)
  else()
    set(opt -Og)
  endif()
  # -pthread on every test program (GLib's flags bring it to some): the shared header needs one set.
  lw_test_flags(${name} ${opt} -pthread)
  lw_test_pch(pch ${opt})
  target_precompile_headers(${name} REUSE_FROM ${pch})
  if(LW_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if("threads" IN_LIST T_LABELS)
    add_dependencies(lw_threads_tests ${name})
  endif()
  # Every test also carries the program's name as a label: ctest -L <program> runs one component.
  set(labels ${name} ${T_LABELS})
  # The list separator survives three rounds of list expansion on its way into the test files.
  string(REPLACE ";" "\\\\\\\\\\\\\\;" labels "${labels}")
  set_property(TARGET ${name} PROPERTY LW_TEST ON)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${LW_TEST_TIMEOUT} LABELS "${labels}")
endfunction()

# lw_add_test_objects(name SOURCES a.cpp... [LIBS lib...]): test support sources that several test
# programs or fuzz targets share, compiled once as they would be in a test program (linking the
# object library adds its objects to the program).
function(lw_add_test_objects name)
  cmake_parse_arguments(O "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${O_SOURCES})
  target_link_libraries(${name} PUBLIC ${O_LIBS})
  lw_test_flags(${name} -Og)
endfunction()

# lw_add_bundle(target DIR <folder relative to module dir> NAME <bundle name>
#               [EXECUTABLE <file name>] [EXTENSION plugin|app] [PLIST_EXTRA <xml file>]
#               [ROOT <absolute folder>])
# Builds a shared object into <module>/<DIR>/<NAME>.<ext>/Contents/MacOS/<EXECUTABLE>
# with a Contents/Info.plist naming it. PLIST_EXTRA holds further <key>/<value> lines.
# ROOT puts the bundle under another folder than the module directory (test bundles).
function(lw_add_bundle target)
  cmake_parse_arguments(B "" "DIR;NAME;EXECUTABLE;EXTENSION;PLIST_EXTRA;ROOT" "" ${ARGN})
  if(NOT B_ROOT)
    set(B_ROOT ${LW_MODULE_DIR})
  endif()
  if(NOT B_EXTENSION)
    set(B_EXTENSION plugin)
  endif()
  if(NOT B_EXECUTABLE)
    set(B_EXECUTABLE ${B_NAME})
  endif()
  if(B_DIR)
    set(root ${B_ROOT}/${B_DIR}/${B_NAME}.${B_EXTENSION})
  else()
    set(root ${B_ROOT}/${B_NAME}.${B_EXTENSION})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${B_EXECUTABLE}
    LIBRARY_OUTPUT_DIRECTORY ${root}/Contents/MacOS
    RUNTIME_OUTPUT_DIRECTORY ${root}/Contents/MacOS)
  set(extra "")
  if(B_PLIST_EXTRA)
    file(READ ${B_PLIST_EXTRA} extra)
  endif()
  set(LW_BUNDLE_EXECUTABLE ${B_EXECUTABLE})
  set(LW_BUNDLE_NAME ${B_NAME})
  set(LW_BUNDLE_EXTRA "${extra}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/Info.plist.in ${root}/Contents/Info.plist @ONLY)
  set_property(TARGET ${target} PROPERTY LW_BUNDLE_ROOT ${root})
endfunction()

# lw_program_in_module_dir(target [SUBDIR dir]): the program is built straight into the module directory.
function(lw_program_in_module_dir target)
  cmake_parse_arguments(P "" "SUBDIR" "" ${ARGN})
  set(dir ${LW_MODULE_DIR})
  if(P_SUBDIR)
    set(dir ${LW_MODULE_DIR}/${P_SUBDIR})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
endfunction()

# lw_add_fuzzer(name SOURCES a.cpp... [LIBS lib...] CORPUS <seed folder>)
# The source defines LLVMFuzzerTestOneInput. With LW_FUZZ (clang) it is a libFuzzer program in
# <build>/fuzz/ (its seed folder named in <build>/fuzz/<name>.corpus); otherwise a replay program.
# Either way CTest runs it once over every seed file (test <name>.seeds, label fuzz).
set(LW_FUZZ_INPUT_TIMEOUT 10 CACHE STRING "Seconds one fuzz input may take before it counts as a failure")
function(lw_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(LW_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(lw_fuzzers ${name})
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus "${F_CORPUS}\n")
    # -runs=0: run every seed once, then stop. A crash leaves its input in <build>/fuzz/.
    add_test(NAME ${name}.seeds COMMAND ${name} -runs=0 -timeout=${LW_FUZZ_INPUT_TIMEOUT}
      -rss_limit_mb=2048 -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/${name}- ${F_CORPUS})
  else()
    if(NOT TARGET lw_fuzz_replay)
      lw_add_test_objects(lw_fuzz_replay SOURCES ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    endif()
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE lw_fuzz_replay)
    add_test(NAME ${name}.seeds COMMAND ${name} ${F_CORPUS})
  endif()
  set_tests_properties(${name}.seeds PROPERTIES LABELS fuzz TIMEOUT ${LW_TEST_TIMEOUT})
  set_property(TARGET ${name} PROPERTY LW_TEST ON)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # A test program's own code is mostly GoogleTest's macros and is optimised for debugging: that
  # takes a third less time to compile, and the code under test keeps its libraries' flags.
  lw_test_flags(${name} -Og)
endfunction()

# lw_add_module_target(): the target lw_module builds the module directory alone (every program,
# bundle and library built into it, and the sample model data) and the tools' programs; no tests,
# fuzz targets, test bundles or stand-ins. Called once, after every folder was added.
function(lw_add_module_target)
  add_custom_target(lw_module)
  set(folders ${CMAKE_SOURCE_DIR})
  set(parts "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(test ${target} LW_TEST)
      if(test)
        continue()
      endif()
      if(type STREQUAL "EXECUTABLE")
        get_target_property(out ${target} RUNTIME_OUTPUT_DIRECTORY)
      elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
        get_target_property(out ${target} LIBRARY_OUTPUT_DIRECTORY)
      else()
        continue()
      endif()
      get_target_property(bundle ${target} LW_BUNDLE_ROOT)
      string(FIND "${out}/" "${LW_MODULE_DIR}/" inModule)
      string(FIND "${folder}/" "${CMAKE_SOURCE_DIR}/tools/" inTools)
      # A tool's program is no bundle; the tools' stand-ins are bundles outside the module directory.
      if(inModule EQUAL 0 OR (inTools EQUAL 0 AND type STREQUAL "EXECUTABLE" AND NOT bundle))
        list(APPEND parts ${target})
      endif()
    endforeach()
  endwhile()
  if(TARGET modelkit_sample)
    list(APPEND parts modelkit_sample)
  endif()
  add_dependencies(lw_module ${parts})
endfunction()
