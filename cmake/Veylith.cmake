# Shared build settings and the small helpers every folder uses.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

find_program(VY_CCACHE ccache)
if(VY_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VY_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VY_CCACHE})
endif()

find_package(Threads REQUIRED)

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

# vy_library(<name> [DEPS <targets...>] [SOURCES <extra...>])
# Builds a static library from every .cpp/.c in the calling folder and its
# subfolders. Includes are written from the project root, e.g.
# #include "engine/core/object/NiObject.h".
function(vy_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  vy_sources(srcs *.cpp *.c)
  if(NOT srcs AND NOT ARG_SOURCES)
    # A folder that so far holds only headers.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  vy_target_options(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# vy_test(<name> [DEPS <targets...>] [SOURCES <extra...>])
# One GoogleTest executable from every .cpp in the calling tests folder and its
# subfolders, registered with CTest as one test.  Direct3D 9 devices of tests
# keep state only unless a test asks them to draw (d3d9::test::SetMode).
function(vy_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  vy_sources(srcs *.cpp)
  if(NOT srcs AND NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  vy_target_options(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "VY_TEST_TMP=${PROJECT_BINARY_DIR}/testtmp;VY_D3D9_MODE=state")
endfunction()
