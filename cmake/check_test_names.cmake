# Each test's name begins with the name of its file in UpperCamelCase, without "_test" and
# "_e2e" (node_table_test.cc: NodeTable..., run_driver_posix_e2e_test.cc: RunDriverPosix...), so
# that `tallyrep_tests --gtest_filter='NodeTable*'` runs the tests of node_table_test.cc. Fails
# naming each test that does not. Reads the listing the build writes (list_tests.cmake).
#
#   cmake -DLISTING=build/release/test_listing.json -P cmake/check_test_names.cmake
file(READ ${LISTING} listing)

set(misnamed "")
string(JSON suites LENGTH "${listing}" testsuites)
math(EXPR last_suite "${suites} - 1")
foreach(s RANGE ${last_suite})
  string(JSON suite GET "${listing}" testsuites ${s} name)
  string(JSON tests LENGTH "${listing}" testsuites ${s} testsuite)
  math(EXPR last_test "${tests} - 1")
  foreach(t RANGE ${last_test})
    string(JSON test GET "${listing}" testsuites ${s} testsuite ${t} name)
    string(JSON file GET "${listing}" testsuites ${s} testsuite ${t} file)
    get_filename_component(stem "${file}" NAME)
    string(REGEX REPLACE "(_e2e)?_test\\.cc$" "" stem "${stem}")
    string(REPLACE "_" ";" words "${stem}")
    set(prefix "")
    foreach(word IN LISTS words)
      string(SUBSTRING "${word}" 0 1 first)
      string(SUBSTRING "${word}" 1 -1 rest)
      string(TOUPPER "${first}" first)
      string(APPEND prefix "${first}${rest}")
    endforeach()
    string(FIND "${suite}" "${prefix}" at)
    if(NOT at EQUAL 0)
      string(APPEND misnamed "\n  ${suite}.${test} (${file}): the name should begin with ${prefix}")
    endif()
  endforeach()
endforeach()
if(misnamed)
  message(FATAL_ERROR "tests named otherwise than their file:${misnamed}")
endif()
message(STATUS "every test is named after its file")
