# Writes the listing of every test of a GoogleTest program, each with the file and line that
# define it, as JSON (for the labels by file and the check of test names).
#
#   cmake -DTESTS=tallyrep_tests -DLISTING=test_listing.json -P list_tests.cmake
execute_process(COMMAND ${TESTS} --gtest_list_tests --gtest_output=json:${LISTING}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TESTS} --gtest_list_tests failed: ${status}")
endif()
