# Shared build settings and the small helpers every folder uses.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

find_program(VY_CCACHE ccache)
if(VY_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VY_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VY_CCACHE})
endif()

# Single-precision results must come out exactly as computed step by step:
# no fused multiply-add contraction and no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(VY_SANITIZE)
  add_compile_options(-fsanitize=${VY_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${VY_SANITIZE})
endif()

# The fuzz targets learn from the coverage of the libraries they drive, so
# everything in a fuzz build carries the coverage instrumentation.
if(VY_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VY_BUILD_FUZZ)
  # Coverage in every library, so that the fuzz targets see the code they test.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_package(Threads REQUIRED)

# vy_library(<name> [DEPS <targets...>] [SOURCES <extra...>])
# Builds a static library from every .cpp/.c in the calling folder (not its
# subfolders). Includes are written from the project root, e.g.
# #include "engine/core/NiObject.h".
function(vy_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs AND NOT ARG_SOURCES)
    # A folder that so far holds only headers.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# vy_test(<name> [DEPS <targets...>] [SOURCES <extra...>])
# One GoogleTest executable from every .cpp in the calling tests folder,
# registered with CTest as one test.
function(vy_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs AND NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "VY_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
endfunction()
