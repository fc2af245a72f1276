# The headers every C++ unit is given precompiled, and the extra ones named.
function(zel_common_headers out)
  set(headers)
  foreach(header IN ITEMS <string> <vector> <map> <memory> <functional> <algorithm> <mutex>
                          <boost/format.hpp> ${ARGN})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# zel_sanitizer_defaults(<target>): in the Sanitize configuration, the program starts the address
# sanitizer with the options of cmake/ZelSanitizerDefaults.cpp. Every program that loads a
# deliverable takes them.
function(zel_sanitizer_defaults target)
  if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/ZelSanitizerDefaults.cpp)
  endif()
endfunction()

# zel_precompile_common(<target> [more headers...])
#   Most of a translation unit's compile time goes to the standard library, Boost's formatter
#   (behind every message) and, in tests, GoogleTest: clang parses them and instantiates their
#   common templates once into a precompiled header, which more than halves the sanitizer builds.
#   The header is built once per kind of target (libraries compiled position independent, test
#   programs as executables, each list of headers) by a small target of its own and shared by
#   every target of that kind, rather than compiled again by each; clang accepts it wherever the
#   language options match, and the targets' own definitions may add to it. g++ gains little from
#   it, so its builds compile without.
function(zel_precompile_common target)
  if(NOT ZEL_PRECOMPILED_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind pie)
  else()
    set(kind pic)
  endif()
  zel_precompile_owner(owner ${kind} "" ${ARGN})
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# zel_precompile_with(<target> <options...>)
#   For a library compiled with a language option of its own (clang refuses a precompiled header
#   built with other options): it takes the header built with the same options.
function(zel_precompile_with target)
  if(NOT ZEL_PRECOMPILED_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  zel_precompile_owner(owner pic "${ARGN}")
  set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${owner})
  add_dependencies(${target} ${owner})
endfunction()

# The target that builds the shared header of a kind (pic or pie), with the given compile options
# and the common headers plus the ones named; created on first use.
function(zel_precompile_owner out kind options)
  string(MD5 key "${kind};${options};${ARGN}")
  string(SUBSTRING ${key} 0 8 key)
  set(owner zel_pch_${kind}_${key})
  set(${out} ${owner} PARENT_SCOPE)
  if(TARGET ${owner})
    return()
  endif()
  # An empty unit: the target exists to build the header.
  set(unit ${CMAKE_BINARY_DIR}/${owner}.cpp)
  if(NOT EXISTS ${unit})
    file(WRITE ${unit} "// The unit the shared precompiled header is built for.\n")
  endif()
  add_library(${owner} OBJECT EXCLUDE_FROM_ALL ${unit})
  # Executables are compiled position independent as executables, which the header must match.
  if(kind STREQUAL "pie")
    set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${owner} PRIVATE -fPIE)
  endif()
  target_compile_options(${owner} PRIVATE ${options})
  # The test programs' headers come with GoogleTest's own definitions, which every program that
  # includes them has too.
  if("${ARGN}" MATCHES "gtest|gmock")
    target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock)
  endif()
  zel_common_headers(headers ${ARGN})
  target_precompile_headers(${owner} PRIVATE ${headers})
endfunction()

# zel_library(<target> [INCLUDE_ROOT <dir>] [DEPS <libs...>] [PRIVATE_DEPS <libs...>])
#   A static library (position independent) of every .cpp and .c file under the calling
#   folder. INCLUDE_ROOT is exported to users (default: the parent of the calling folder,
#   so that "src/runtime/X.h" is included as "runtime/X.h").
function(zel_library target)
  cmake_parse_arguments(Z "" "INCLUDE_ROOT" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT Z_INCLUDE_ROOT)
    get_filename_component(Z_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${Z_INCLUDE_ROOT})
    target_link_libraries(${target} PUBLIC ${Z_DEPS} PRIVATE ${Z_PRIVATE_DEPS})
    zel_precompile_common(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${Z_INCLUDE_ROOT})
    target_link_libraries(${target} INTERFACE ${Z_DEPS})
  endif()
endfunction()

# zel_test(<target> [TEXTS] [THREADED] [TIMEOUT <seconds>] [SHARDS <count>] [COST <seconds>]
#          DEPS <libs...>)
#   A GoogleTest program of every .cpp file under the calling folder, except those under a
#   modules/ folder (libraries the program loads at run time) or a nocompile/ folder (sources
#   that a test expects to be refused by the compiler). Each test case is registered on its
#   own, so ctest runs every case in a process of its own; with ZEL_TEST_ENTRIES=program the
#   program is one entry instead, whose cases zel_case_runner runs in one process
#   (tests/common/ZelCaseRunner.cpp); SHARDS spreads a long program's cases over that many
#   entries there, which ctest runs side by side, and COST (about how long the program, or each
#   shard, runs there under the sanitizers) has ctest start the longest entries first, so that none
#   starts late and runs on alone at the end (ctest knows the times only after a first run in the
#   build folder, and a fresh clone has none). TIMEOUT is each case's limit in seconds. With TEXTS the
#   program gets a language module of every text in resources/ENU beside it and registers it
#   before the tests run. Each program carries the property ZEL_TEST_PROGRAM, by which libraries
#   that serve tests (the kernel stand-in) add checks of their own. THREADED programs exercise
#   threads of their own; they are the ones the "Tsan" configuration builds (target
#   zel_threaded_tests) and runs, with the ctest label "threads".
function(zel_test target)
  cmake_parse_arguments(Z "TEXTS;THREADED" "TIMEOUT;SHARDS;COST" "DEPS" ${ARGN})
  # Programs that are not wanted (see ZEL_TESTS; under "Tsan" all but the threaded ones) stay
  # defined, for the folders' own rules, but are neither built nor run.
  set(exclude)
  if(NOT ZEL_TESTS OR (CMAKE_BUILD_TYPE STREQUAL "Tsan" AND NOT Z_THREADED))
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  set(properties)
  if(Z_THREADED)
    set(properties LABELS threads)
  endif()
  if(NOT Z_TIMEOUT)
    set(Z_TIMEOUT 120)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(modules|nocompile)/")
  if(Z_TEXTS)
    add_executable(${target} ${exclude} ${srcs} ${PROJECT_SOURCE_DIR}/tests/common/ZelTestMain.cpp)
    target_link_libraries(${target} PRIVATE ${Z_DEPS} zel_runtime GTest::gtest GTest::gmock)
    get_property(texts GLOBAL PROPERTY ZEL_ALL_TEXTS)
    zel_language_module(${target}_enu OUTPUT_NAME ${target}.ENU DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                        TEXTS ${texts})
    add_dependencies(${target} ${target}_enu)
  else()
    add_executable(${target} ${exclude} ${srcs})
    target_link_libraries(${target} PRIVATE ${Z_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  set_property(TARGET ${target} PROPERTY ZEL_TEST_PROGRAM ON)
  zel_sanitizer_defaults(${target})
  # GoogleTest's assertions end in an if-else of their own, guarded against a dangling else; g++
  # still reports an if whose body is one assertion, clang does not. clang's builds keep the check.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-dangling-else)
  endif()
  # In the Release configuration the libraries and deliverables under test are compiled as they
  # ship; a test program's own code (its cases and GoogleTest's templates) is optimised only as
  # far as -Og goes, which compiles in about a quarter less time than -O1 and half the time of
  # -O3; the test programs were most of that configuration's build.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -Og)
  endif()
  # ctest starts the program anew for every case. Linked position independent, the loader first
  # rewrites some hundred thousand addresses in the sanitizers' instrumented data on every start,
  # a third of a case's time; at a fixed address it has nothing to rewrite. The code under test
  # is compiled as before.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_BUILD_TYPE MATCHES "^(Sanitize|Tsan)$")
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  zel_precompile_common(${target} <gtest/gtest.h> <gmock/gmock.h>)
  if(exclude)
    return()
  endif()
  if(Z_THREADED)
    add_dependencies(zel_threaded_tests ${target})
  endif()
  if(ZEL_TEST_ENTRIES STREQUAL "program")
    if(Z_COST)
      list(APPEND properties COST ${Z_COST})
    endif()
    # The runner gives each case the time ctest would; the entry's own limit only catches a
    # runner that hangs.
    add_dependencies(${target} zel_case_runner)
    if(NOT Z_SHARDS OR Z_SHARDS LESS 2)
      add_test(NAME ${target} COMMAND zel_case_runner ${Z_TIMEOUT} $<TARGET_FILE:${target}>)
      set_tests_properties(${target} PROPERTIES TIMEOUT 3600 ${properties}
                                                ENVIRONMENT "ZEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
      return()
    endif()
    math(EXPR last "${Z_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${target}-${shard}of${Z_SHARDS}
               COMMAND zel_case_runner --shard ${shard}/${Z_SHARDS} ${Z_TIMEOUT} $<TARGET_FILE:${target}>)
      set_tests_properties(${target}-${shard}of${Z_SHARDS}
                           PROPERTIES TIMEOUT 3600 ${properties} ENVIRONMENT "ZEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endforeach()
    return()
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${Z_TIMEOUT} ${properties}
               ENVIRONMENT "ZEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# zel_bench(<target> DEPS <libs...>): a Google Benchmark program from the listed sources.
function(zel_bench target)
  cmake_parse_arguments(Z "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${target} ${Z_SOURCES})
  target_link_libraries(${target} PRIVATE ${Z_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endfunction()
