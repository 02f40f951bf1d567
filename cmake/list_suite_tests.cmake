# Run as a script after a test binary links: lists its tests and writes the
# ctest entries, at most eight tests of one suite per entry. Inputs: EXE, OUT,
# WORKDIR, LABELS (a list, may be empty), ALONE (a regular expression: the
# suites it matches run one test per process, for tests that take long alone,
# and start before the others), SKIP (a regular expression: the suites it
# matches get no entry).
execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 60
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${errors}")
endif()

# Parameter comments ("  # GetParam() = …") may hold list separators and
# brackets, so they go before the text is split into lines.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REGEX REPLACE "[][;]" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(properties "")
if(LABELS)
  string(REPLACE ";" "\\;" labels "${LABELS}")
  set(properties " LABELS [==[${labels}]==]")
endif()

set(script "")
set(suites "")
set(count 0)
macro(flush_group)
  if(group)
    list(LENGTH group size)
    string(REPLACE ";" ":" filter "${group}")
    # A minute and a half a test, and never less than the five minutes the
    # test command allows: a test alone in its process may be one of the
    # longest, which a loaded machine can slow threefold.
    math(EXPR timeout "60 + 90 * ${size}")
    if(timeout LESS 300)
      set(timeout 300)
    endif()
    if(group_total GREATER 1)
      set(name "${suite}#${group_index}")
    else()
      set(name "${suite}")
    endif()
    string(APPEND script
      "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${timeout}${properties}${cost})\n")
    math(EXPR count "${count} + ${size}")
    set(group "")
  endif()
endmacro()

# First pass: the tests of every suite, in the binary's order.
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    set(current "${CMAKE_MATCH_1}")
    list(APPEND suites "${current}")
    set(tests_${current} "")
  elseif(line MATCHES "^  ([^ ]+)$" AND DEFINED current)
    set(test "${CMAKE_MATCH_1}")
    if(NOT test MATCHES "^DISABLED_" AND NOT current MATCHES "(^|/)DISABLED_")
      list(APPEND tests_${current} "${current}.${test}")
    endif()
  endif()
endforeach()

foreach(suite IN LISTS suites)
  list(LENGTH tests_${suite} total)
  if(total EQUAL 0 OR (SKIP AND suite MATCHES "${SKIP}"))
    continue()
  endif()
  set(group_size 8)
  set(cost "")
  if(ALONE AND suite MATCHES "${ALONE}")
    set(group_size 1)
    # ctest starts the entries it has no times for in the order they are
    # listed; without this, a fresh build's longest entries would start last
    # and run on alone after the rest had finished.
    set(cost " COST 100")
  endif()
  math(EXPR group_total "(${total} + ${group_size} - 1) / ${group_size}")
  set(group "")
  set(group_index 1)
  foreach(test IN LISTS tests_${suite})
    list(APPEND group "${test}")
    list(LENGTH group size)
    if(size EQUAL group_size)
      flush_group()
      math(EXPR group_index "${group_index} + 1")
    endif()
  endforeach()
  flush_group()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "${EXE} lists no tests")
endif()
file(WRITE "${OUT}" "${script}")
