# Run by CTest before the tests: lists a test binary's suites and adds one test
# per suite. A process per test costs more than most tests themselves, above
# all under the sanitizers; the list is made again only when the binary is newer.
# In: QV_TEST_EXE, QV_TEST_DIR, QV_SUITES_FILE.
if(NOT EXISTS "${QV_TEST_EXE}")
  get_filename_component(missing "${QV_TEST_EXE}" NAME)
  add_test("${missing}_NOT_BUILT" "${missing}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${QV_SUITES_FILE}" OR NOT "${QV_SUITES_FILE}" IS_NEWER_THAN "${QV_TEST_EXE}"
   OR NOT "${QV_SUITES_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  execute_process(COMMAND "${QV_TEST_EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${QV_TEST_DIR}"
                  TIMEOUT 60
                  OUTPUT_VARIABLE listing
                  RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${QV_TEST_EXE} failed (${listed}):\n${listing}")
  endif()
  set(script "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end in a dot (a typed suite's
    # line goes on with a comment); test lines are indented.
    if(line MATCHES "^([^ #]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "^DISABLED_")
        string(APPEND script
          "add_test([==[${suite}]==] [==[${QV_TEST_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${QV_TEST_DIR}]==]"
          " ENVIRONMENT TZ=UTC SKIP_RETURN_CODE 77)\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${QV_SUITES_FILE}" "${script}")
endif()
include("${QV_SUITES_FILE}")
