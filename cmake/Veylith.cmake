# Shared build settings and the small helpers every folder uses.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

# The compiler cache, when there is one and no other launcher was asked for
# (scripts/ci-time.sh times each step through a launcher of its own).
find_program(VY_CCACHE ccache)
if(VY_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${VY_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VY_CCACHE})
endif()

find_package(Threads REQUIRED)

# Unity builds: the sources of each library and test program are compiled in
# batches, each batch one translation unit, so that the headers they share
# (the standard library, GoogleTest, the engine's own) are parsed and their
# inline code generated once per batch rather than once per file.  File-local
# names (anonymous namespaces, static functions and variables) of the files
# in one batch then share a scope: two files defining the same one clash.
# See README ("Unity builds") for how to fix or avoid a clash.
option(VY_UNITY "Compile each library and test program in batches of sources" ON)
set(VY_UNITY_BATCH 8 CACHE STRING "Mean number of sources in a unity batch")

# vy_unity(<target> <sources...> [APART <files...>])
# Puts the sources of <target> into batches.  A batch ends after a file whose
# path hashes to a multiple of the batch size (or once it is twice that size),
# so adding or removing a file changes only the batch it falls in: files that
# never met before do not suddenly share a batch because another was added.
# APART names files (relative to the calling folder) that are compiled on
# their own.
function(vy_unity target)
  cmake_parse_arguments(ARG "" "" "APART" ${ARGN})
  set(apart)
  foreach(f IN LISTS ARG_APART)
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT f IN_LIST ARG_UNPARSED_ARGUMENTS)
      message(FATAL_ERROR "${target}: APART names ${f}, which is not one of its sources")
    endif()
    list(APPEND apart ${f})
  endforeach()
  if(NOT VY_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # In a batch every source is an included file, so GCC takes each class a
  # source defines for one of a header and warns whenever it uses a type of
  # the file's anonymous namespace (a test fixture there, say).  No header
  # has an anonymous namespace, so the warning would say nothing true.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  set(batch 1)
  set(n 0)
  math(EXPR cap "2 * ${VY_UNITY_BATCH}")
  foreach(src IN LISTS ARG_UNPARSED_ARGUMENTS)
    if(src IN_LIST apart)
      continue()
    endif()
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${batch})
    math(EXPR n "${n} + 1")
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(MD5 hash ${rel})
    string(SUBSTRING ${hash} 0 6 hash)
    math(EXPR cut "0x${hash} % ${VY_UNITY_BATCH}")
    if(cut EQUAL 0 OR n GREATER_EQUAL cap)
      math(EXPR batch "${batch} + 1")
      set(n 0)
    endif()
  endforeach()
endfunction()

# vy_sources(<out-var> <pattern...>)
# The files matching the patterns in the calling folder and its subfolders,
# leaving out any subfolder that is a library of its own (has a CMakeLists.txt).
function(vy_sources out)
  set(found)
  foreach(pattern IN LISTS ARGN)
    file(GLOB_RECURSE hits CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    list(APPEND found ${hits})
  endforeach()
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(l IN LISTS lists)
    get_filename_component(sub ${l} DIRECTORY)
    list(FILTER found EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Options every target of the project carries (and only those: a program that
# adds this tree as a subproject keeps its own settings).
function(vy_target_options name)
  # Single-precision results must come out exactly as computed step by step:
  # no fused multiply-add contraction and no fast-math.
  target_compile_options(${name} PRIVATE -ffp-contract=off -fno-fast-math
                         -Wall -Wextra -Wno-unused-parameter)
  if(VY_SANITIZE)
    target_compile_options(${name} PRIVATE -fsanitize=${VY_SANITIZE}
                           -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${name} PUBLIC -fsanitize=${VY_SANITIZE})
  endif()
  # The fuzz targets learn from the coverage of the libraries they drive, so
  # everything in a fuzz build carries the coverage instrumentation.
  if(VY_BUILD_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Options for the test programs alone (and their shared fixtures), after the
# project's: scripts/test.sh compiles the tests at -Og, the libraries at -O1.
set(VY_TEST_OPTIONS "" CACHE STRING "Extra compile options of the test programs (a list)")

# vy_test_options(<target>): vy_target_options and the test programs' own.
function(vy_test_options name)
  vy_target_options(${name})
  target_compile_options(${name} PRIVATE ${VY_TEST_OPTIONS})
endfunction()

# vy_library(<name> [DEPS <targets...>] [SOURCES <extra...>] [APART <files...>])
# Builds a static library from every .cpp/.c in the calling folder and its
# subfolders, in unity batches (APART: files compiled on their own). Includes are written from the project root, e.g.
# #include "engine/core/object/NiObject.h".
function(vy_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;APART" ${ARGN})
  vy_sources(srcs *.cpp *.c)
  if(NOT srcs AND NOT ARG_SOURCES)
    # A folder that so far holds only headers.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  vy_target_options(${name})
  vy_unity(${name} ${srcs} ${ARG_SOURCES} APART ${ARG_APART})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# vy_test(<name> [DEPS <targets...>] [SOURCES <extra...>] [APART <files...>])
# One GoogleTest executable from every .cpp in the calling tests folder and its
# subfolders, registered with CTest as one test; unity batches as vy_library.
# Direct3D 9 devices of tests keep state only unless a test asks them to draw
# (d3d9::test::SetMode).
function(vy_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;APART" ${ARGN})
  vy_sources(srcs *.cpp)
  if(NOT srcs AND NOT ARG_SOURCES)
    return()
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  vy_test_options(${name})
  vy_unity(${name} ${srcs} ${ARG_SOURCES} APART ${ARG_APART})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "VY_TEST_TMP=${PROJECT_BINARY_DIR}/testtmp;VY_D3D9_MODE=state")
endfunction()
