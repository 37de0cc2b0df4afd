# Run after a test program is built (tests/cmake/PlexoraSuiteTests.cmake):
# lists its tests and writes CTEST_FILE with CTest tests of at most kChunk
# tests each, so a long suite does not hold up the end of a parallel run
# alone: a suite of more than kChunk tests is split into parts, and
# neighbouring small suites share one part (named by its suites joined with
# "+"). A test program's start-up under the sanitizers cost as much processor
# time as a small suite's tests, and half the suites hold three tests or
# fewer. A program whose tests hold a resource lock keeps one CTest test per
# suite: its suites start the web engine, whose processes a test counts. So
# does a suite named ...ExitTest or ...DeathTest: it forks the process, and
# threads that earlier tests left running (worker pools live as long as the
# process) would be in the child too.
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
set(suite "")
set(tests "")

function(part_filter suite names out)
  set(filter "")
  foreach(name IN LISTS names)
    string(APPEND filter "${suite}.${name}:")
  endforeach()
  string(REGEX REPLACE ":$" "" filter "${filter}")
  set(${out} ${filter} PARENT_SCOPE)
endfunction()

macro(add_part name filter size)
  math(EXPR timeout "${TEST_TIMEOUT} * ${size}")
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
endmacro()

# The suites (or a long suite's last, short part) gathered so far for one
# shared part: their names, their filters and how many tests they hold.
set(shared_names "")
set(shared_filters "")
set(shared_count 0)

macro(flush_shared_part)
  if(shared_count GREATER 0)
    string(REPLACE ";" "+" shared_name "${shared_names}")
    string(REPLACE ";" ":" shared_filter "${shared_filters}")
    add_part("${shared_name}" "${shared_filter}" ${shared_count})
  endif()
  set(shared_names "")
  set(shared_filters "")
  set(shared_count 0)
endmacro()

macro(share_part name filter size)
  math(EXPR together "${shared_count} + ${size}")
  if(together GREATER kChunk)
    flush_shared_part()
  endif()
  list(APPEND shared_names "${name}")
  list(APPEND shared_filters "${filter}")
  math(EXPR shared_count "${shared_count} + ${size}")
endmacro()

macro(flush_suite)
  list(LENGTH tests count)
  if(count GREATER 0)
    if(count LESS_EQUAL kChunk)
      set(parts 1)
    else()
      math(EXPR parts "(${count} + ${kChunk} - 1) / ${kChunk}")
    endif()
    math(EXPR last_part "${parts} - 1")
    foreach(part RANGE ${last_part})
      math(EXPR first "${part} * ${kChunk}")
      list(SUBLIST tests ${first} ${kChunk} names)
      list(LENGTH names size)
      if(parts EQUAL 1)
        set(name ${suite})
        set(filter "${suite}.*")
      else()
        math(EXPR number "${part} + 1")
        set(name "${suite}:${number}")
        part_filter(${suite} "${names}" filter)
      endif()
      if(size LESS kChunk AND NOT RESOURCE_LOCK AND NOT suite MATCHES "(Exit|Death)Test$")
        share_part("${name}" "${filter}" ${size})
      else()
        add_part("${name}" "${filter}" ${size})
      endif()
    endforeach()
  endif()
  set(tests "")
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    # Taken before flush_suite(), whose own matching resets CMAKE_MATCH_1.
    set(next_suite ${CMAKE_MATCH_1})
    flush_suite()
    set(suite ${next_suite})
  elseif(line MATCHES "^  ([^ ]+)$")
    list(APPEND tests ${CMAKE_MATCH_1})
  endif()
endforeach()
flush_suite()
flush_shared_part()

file(WRITE ${CTEST_FILE} "${content}")
