# Helpers for tests that run under Wine.
#
# Tests that touch c:\VARMO (the call log and the reply files) or the class registration share
# one prefix, so they take the resource lock "varmo" and never run side by side.

# A GoogleTest program; every case becomes its own ctest test.
#   add_wine_gtest(<target> SOURCES ... [LIBS ...] [PROPERTIES ...])
function(add_wine_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE GTest::gtest_main ${ARG_LIBS})
  # Cases are listed right after the build (running the program under Wine). The PRE_TEST mode of
  # this CMake release loses its discovery script when an existing build tree is configured again.
  gtest_discover_tests(${target} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60
                       PROPERTIES ${ARG_PROPERTIES})
endfunction()

# A shell test script run on the Linux side; it drives Wine programs itself.
# The script gets the build tree's layout through the environment.
#   add_shell_test(<name> <script> [ARGS ...] [PROPERTIES ...])
function(add_shell_test name script)
  cmake_parse_arguments(ARG "" "" "ARGS;PROPERTIES" ${ARGN})
  add_test(NAME ${name} COMMAND bash ${script} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "WINE_RUN=${WINE_RUN};BIN_DIR=${CMAKE_BINARY_DIR}/bin;WINEPREFIX=${WINE_PREFIX};SOURCE_DIR=${CMAKE_SOURCE_DIR};BUILD_DIR=${CMAKE_BINARY_DIR}"
    SKIP_RETURN_CODE 77
    ${ARG_PROPERTIES})
endfunction()
