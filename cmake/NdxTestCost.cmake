# The COST of tests from their measured times, so that CTest starts the longest first. Read by
# CTest (each test program's costs file, see _ndx_test_register in cmake/Ndx.cmake) after the
# cases the program listed when it was linked, and when the folders are read for the tests
# they add themselves (_ndx_test_costs).
#   NDX_COST_TESTS  the program's CTest tests
#   NDX_COST_BASE   100000 for a program whose tests take a whole core's slots (they start
#                   before every other test, longest first among themselves), else 0
#   NDX_COST_TIMES  the measured times ("name runs seconds" lines)
# A test whose name has a blank (a value-parameterised case with a printed parameter) gets its
# time, which CTest's own cost data cannot hold. The other tests keep the times CTest measured
# itself; a test that takes a whole core's slots keeps the base its program gives it.
if(NOT DEFINED _ndx_cost_text)
  set(_ndx_cost_text "")
  if(EXISTS "${NDX_COST_TIMES}")
    file(READ "${NDX_COST_TIMES}" _ndx_cost_text)
  endif()
  set(_ndx_cost_text "\n${_ndx_cost_text}")
endif()
foreach(_ndx_t IN LISTS NDX_COST_TESTS)
  # Whole-core tests keep the one base cost and start in the folders' order: ordered longest
  # first they all started together at the front of the run, and the real-time service tests
  # among them (recordings on the clock, two shells, the gallery previews) no longer held.
  if(NDX_COST_BASE OR NOT _ndx_t MATCHES " ")
    continue()
  endif()
  # The times name such a case without the printed parameter after " # ".
  string(REGEX REPLACE " +#.*$" "" _ndx_key "${_ndx_t}")
  string(FIND "${_ndx_cost_text}" "\n${_ndx_key} " _ndx_at)
  if(_ndx_at EQUAL -1)
    continue()
  endif()
  string(LENGTH "\n${_ndx_key} " _ndx_skip)
  math(EXPR _ndx_at "${_ndx_at} + ${_ndx_skip}")
  string(SUBSTRING "${_ndx_cost_text}" ${_ndx_at} 40 _ndx_rest)
  if(NOT _ndx_rest MATCHES "^[0-9]+ ([0-9]+)(\\.[0-9]+)?")
    continue()
  endif()
  math(EXPR _ndx_whole "${NDX_COST_BASE} + ${CMAKE_MATCH_1}")
  set_tests_properties("${_ndx_t}" PROPERTIES COST "${_ndx_whole}${CMAKE_MATCH_2}")
endforeach()
