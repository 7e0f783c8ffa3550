# Lists a test program's tests as CTest tests, one for each GoogleTest suite: the suite's tests run
# one after another in one process. Starting a test program takes a good part of a second under the
# sanitizers, which over some 1,300 tests was a third of the whole run; one start per suite keeps
# the tests' order and fixtures and leaves CTest a few hundred tests to spread over the cores.
# A suite named in PER_TEST_SUITES gets one process for each of its tests.
#
# cmake -D TEST_EXECUTABLE=... -D CTEST_FILE=... -D WORKING_DIRECTORY=... -D PER_TEST_SUITES=A,B
#       -P gtest_suites.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}): ${errors}")
endif()

string(REPLACE "," ";" PER_TEST_SUITES "${PER_TEST_SUITES}")
set(properties "ENVIRONMENT HALCY_HEADLESS=1 FIXTURES_REQUIRED player_folder WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]")
set(script "")
set(suite "")
macro(add_one name filter)
    string(APPEND script "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
                         "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
endmacro()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
        # A suite's line ("Suite." or "Prefix/Suite.  # TypeParam = ...").
        set(suite "${CMAKE_MATCH_1}")
        if(NOT suite MATCHES "^DISABLED_" AND NOT suite IN_LIST PER_TEST_SUITES)
            add_one("${suite}" "${suite}.*")
        endif()
    elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)" AND suite IN_LIST PER_TEST_SUITES)
        set(test "${CMAKE_MATCH_1}")
        if(NOT test MATCHES "^DISABLED_")
            add_one("${suite}.${test}" "${suite}.${test}")
        endif()
    endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
