# Run after a test program is built (tests/cmake/PlexoraSuiteTests.cmake):
# lists its tests and writes CTEST_FILE with CTest tests of at most kChunk
# tests each: a suite of more than kChunk tests is split into parts, and
# suites of fewer share one CTest test with the suites listed after them
# (named after all of them, joined by "+"), so a long suite does not hold up
# the end of a parallel run alone, and a program's start-up under the
# sanitizers (most of a small suite's cost) is paid once per kChunk tests.
#   TEST_EXECUTABLE, CTEST_FILE, TEST_TIMEOUT (seconds per test),
#   RESOURCE_LOCK (may be empty), WORKING_DIRECTORY
set(kChunk 16)
# However many tests a part holds, a hang ends it within this time.
set(kLongestPartSeconds 900)
# Tests that hold a resource lock run one after another, a chain as long as
# all of them together: CTest starts them before any other (it starts the
# costliest first), so one core works through the chain while the others
# take the rest, instead of the chain running alone at the end.
set(kLockedPartCost 1000)

execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

# Parameter comments ("  # GetParam() = ...") may hold any character; the
# names themselves are identifiers, digits and slashes.
string(REGEX REPLACE "  # [^\n]*" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(content "")

# Adds one CTest test running the tests `filter` selects, `count` of them.
function(add_part name filter count)
  math(EXPR timeout "${TEST_TIMEOUT} * ${count}")
  if(timeout GREATER kLongestPartSeconds)
    set(timeout ${kLongestPartSeconds})
  endif()
  string(APPEND content
    "add_test([==[${name}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY \"${WORKING_DIRECTORY}\" TIMEOUT ${timeout}")
  if(RESOURCE_LOCK)
    string(APPEND content " RESOURCE_LOCK ${RESOURCE_LOCK} COST ${kLockedPartCost}")
  endif()
  string(APPEND content ")\n")
  set(content "${content}" PARENT_SCOPE)
endfunction()

# The small suites waiting to share a CTest test, and how many tests they hold.
set(shared_suites "")
set(shared_count 0)

macro(flush_shared)
  if(shared_count GREATER 0)
    string(JOIN "+" name ${shared_suites})
    list(TRANSFORM shared_suites APPEND ".*" OUTPUT_VARIABLE patterns)
    string(JOIN ":" filter ${patterns})
    add_part("${name}" "${filter}" ${shared_count})
  endif()
  set(shared_suites "")
  set(shared_count 0)
endmacro()

macro(split_suite)
  list(LENGTH tests count)
  math(EXPR parts "(${count} + ${kChunk} - 1) / ${kChunk}")
  math(EXPR last_part "${parts} - 1")
  foreach(part RANGE ${last_part})
    math(EXPR first "${part} * ${kChunk}")
    list(SUBLIST tests ${first} ${kChunk} names)
    list(LENGTH names size)
    list(TRANSFORM names PREPEND "${suite}.")
    string(JOIN ":" filter ${names})
    math(EXPR number "${part} + 1")
    add_part("${suite}:${number}" "${filter}" ${size})
  endforeach()
endmacro()

macro(flush_suite)
  list(LENGTH tests count)
  if(count GREATER kChunk)
    split_suite()
  elseif(count GREATER 0)
    math(EXPR together "${shared_count} + ${count}")
    if(together GREATER kChunk)
      flush_shared()
    endif()
    list(APPEND shared_suites ${suite})
    math(EXPR shared_count "${shared_count} + ${count}")
    # Suites that hold a lock drive heavy engine processes of their own:
    # each keeps a process to itself.
    if(RESOURCE_LOCK)
      flush_shared()
    endif()
  endif()
  set(tests "")
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    flush_suite()
    set(suite ${CMAKE_MATCH_1})
  elseif(line MATCHES "^  ([^ ]+)$")
    list(APPEND tests ${CMAKE_MATCH_1})
  endif()
endforeach()
flush_suite()
flush_shared()

file(WRITE ${CTEST_FILE} "${content}")
