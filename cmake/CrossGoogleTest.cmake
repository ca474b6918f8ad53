# A cross build finds no GoogleTest for its target, so it builds one from the sources that Debian's
# libgtest-dev ships in /usr/src/googletest; find_package(GTest) then takes these targets.
include(FetchContent)
set(SORTSUITE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
if(NOT EXISTS ${SORTSUITE_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "a cross build needs GoogleTest's sources in ${SORTSUITE_GTEST_SOURCE} "
    "(Debian package libgtest-dev), or SORTSUITE_TESTS=OFF")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
FetchContent_Declare(GTest SOURCE_DIR ${SORTSUITE_GTEST_SOURCE} OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(GTest)
target_compile_options(gtest PRIVATE -w)  # not the suite's code: its warnings are not ours to mend
