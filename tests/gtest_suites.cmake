# Lists a test program's tests as CTest tests, one for each GoogleTest suite: the suite's tests run
# one after another in one process. Starting a test program takes a good part of a second under the
# sanitizers, which over some 1,300 tests was a third of the whole run; one start per suite keeps
# the tests' order and fixtures and leaves CTest a few hundred tests to spread over the cores.
# A suite named in PER_TEST_SUITES gets one process for each of its tests, but for those named in
# SKIPPED_TESTS (Suite.Test), which are not listed at all: the sanitizer build leaves a few long
# whole-program flows to the normal build (tests/CMakeLists.txt says which, and why).
#
# With SHUFFLED set, the program instead becomes one CTest test, <program>_shuffled: all its tests in
# one process, in an order GoogleTest shuffles anew on every run and prints the seed of ("Note:
# Randomizing tests' orders with a seed of N"; GTEST_RANDOM_SEED=N runs that order again). A test
# that passes or fails by what ran before it shows there. Its cost is its number of tests, so that
# ctest starts the programs with the most tests first.
#
# Each test has the label `core` (tests/CMakeLists.txt says why).
#
# cmake -D TEST_EXECUTABLE=... -D CTEST_FILE=... -D WORKING_DIRECTORY=... -D PER_TEST_SUITES=A,B
#       [-D SKIPPED_TESTS=A.x,B.y] [-D SHUFFLED=ON] -P gtest_suites.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}): ${errors}")
endif()

string(REPLACE "," ";" PER_TEST_SUITES "${PER_TEST_SUITES}")
string(REPLACE "," ";" SKIPPED_TESTS "${SKIPPED_TESTS}")
set(properties "ENVIRONMENT HALCY_HEADLESS=1 FIXTURES_REQUIRED player_folder LABELS core WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]")
set(script "")
set(suite "")
macro(add_one name filter)
    string(APPEND script "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
                         "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
endmacro()
string(REPLACE "\n" ";" lines "${listing}")
if(SHUFFLED)
    get_filename_component(program "${TEST_EXECUTABLE}" NAME_WE)
    set(count 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "^  [A-Za-z_]" AND NOT line MATCHES "^  DISABLED_")
            math(EXPR count "${count} + 1")
        endif()
    endforeach()
    file(WRITE "${CTEST_FILE}"
         "add_test([==[${program}_shuffled]==] [==[${TEST_EXECUTABLE}]==] --gtest_shuffle)\n"
         "set_tests_properties([==[${program}_shuffled]==] PROPERTIES ${properties} COST ${count} TIMEOUT 1800)\n")
    return()
endif()
foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
        # A suite's line ("Suite." or "Prefix/Suite.  # TypeParam = ...").
        set(suite "${CMAKE_MATCH_1}")
        if(NOT suite MATCHES "^DISABLED_" AND NOT suite IN_LIST PER_TEST_SUITES)
            add_one("${suite}" "${suite}.*")
        endif()
    elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)" AND suite IN_LIST PER_TEST_SUITES)
        set(test "${CMAKE_MATCH_1}")
        if(NOT test MATCHES "^DISABLED_" AND NOT "${suite}.${test}" IN_LIST SKIPPED_TESTS)
            add_one("${suite}.${test}" "${suite}.${test}")
        endif()
    endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
