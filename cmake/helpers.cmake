# mailsift_test(name SOURCES ... LIBS ... [ENV ...] [FIXTURES ...] [LABELS ...]
#               [RACE [pattern]] [DRD [pattern]] [TIMEOUT seconds])
# One GoogleTest program registered as one CTest test. On the Windows target
# CTest runs it through Wine (CMAKE_CROSSCOMPILING_EMULATOR).
#
# The race check (label `race`) covers the tests with threads in two ways:
#  - RACE: the program is built again in the race-check build
#    (MAILSIFT_TSAN: 64-bit with ThreadSanitizer, the libraries below the
#    frame only) and run there, limited to the GoogleTest `pattern` when one
#    is given. The race-check build makes the RACE programs only (target
#    race_tests) and its test preset runs the label `race` only.
#  - DRD: for a program that needs the 32-bit frame (it drives a plug-in
#    through our host), the 32-bit Linux build also runs it under Valgrind
#    DRD as `name`_drd, limited to `pattern` when one is given.
# Either way any report fails the test.
function(mailsift_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;FIXTURES;LABELS;RACE;DRD" ${ARGN})
  # A keyword given without a pattern still counts.
  set(race_check OFF)
  if(DEFINED ARG_RACE OR "RACE" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
    set(race_check ON)
  endif()
  set(drd_check OFF)
  if(DEFINED ARG_DRD OR "DRD" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
    set(drd_check ON)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gmock gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(MAILSIFT_TSAN AND race_check)
    add_dependencies(race_tests ${name})
    mailsift_register_test(${name} race "${ARG_RACE}" ${name})
  else()
    mailsift_register_test(${name} "${ARG_LABELS}" "" ${name})
    if(drd_check AND NOT WIN32 AND NOT MAILSIFT_SANITIZE AND NOT MAILSIFT_TSAN)
      mailsift_register_test(${name}_drd race "${ARG_DRD}"
        valgrind --tool=drd -q --error-exitcode=3 --fair-sched=yes
        --suppressions=${CMAKE_SOURCE_DIR}/tools/drd.supp $<TARGET_FILE:${name}>)
    endif()
  endif()
endfunction()

# The CTest test `test` running `command...` with the labels, the
# GoogleTest pattern `filter` (none when empty) and the properties that
# mailsift_test's caller gave (a macro, so that it sees them).
macro(mailsift_register_test test labels filter)
  set(command ${ARGN})
  if(NOT "${filter}" STREQUAL "")
    list(APPEND command --gtest_filter=${filter})
  endif()
  add_test(NAME ${test} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # A program and its DRD run share their working folder and the files the
  # program writes there (the debug log, scratch files): never at once.
  set_tests_properties(${test} PROPERTIES TIMEOUT ${ARG_TIMEOUT} RESOURCE_LOCK ${name}_files)
  # GoogleTest's TempDir() of a Linux test is a folder of its own in the
  # build, so that two builds' runs of one test (or two tests naming a file
  # alike) never share a file under /tmp.
  set(environment ${ARG_ENV})
  if(NOT WIN32)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tmp/${test})
    list(APPEND environment TEST_TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/tmp/${test})
  endif()
  if(environment)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
  endif()
  if(ARG_FIXTURES)
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(NOT "${labels}" STREQUAL "")
    set_tests_properties(${test} PROPERTIES LABELS "${labels}")
  endif()
endmacro()

# On Windows, registers each of the mailsift_test programs `tests...` twice
# more, as `test`_cp1252 and `test`_cp1251, with the ANSI code page that
# Wine takes from the locale (LC_ALL) set to windows-1252 and windows-1251;
# MAILSIFT_EXPECT_CHARSET tells the program which one it must find. The
# three runs of a program share its temporary files, so they take turns.
function(mailsift_code_page_runs)
  if(NOT WIN32)
    return()
  endif()
  foreach(test ${ARGN})
    get_test_property(${test} ENVIRONMENT environment)
    get_test_property(${test} TIMEOUT timeout)
    if(NOT environment)
      set(environment "")
    endif()
    foreach(run "cp1252;en_US.UTF-8;windows-1252" "cp1251;ru_RU.UTF-8;windows-1251")
      list(GET run 0 suffix)
      list(GET run 1 locale)
      list(GET run 2 charset)
      add_test(NAME ${test}_${suffix} COMMAND ${test} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${test}_${suffix} PROPERTIES
        ENVIRONMENT "${environment};LC_ALL=${locale};MAILSIFT_EXPECT_CHARSET=${charset}"
        TIMEOUT ${timeout})
      foreach(fixtures FIXTURES_REQUIRED FIXTURES_SETUP)
        get_test_property(${test} ${fixtures} value)
        if(value)
          set_tests_properties(${test}_${suffix} PROPERTIES ${fixtures} "${value}")
        endif()
      endforeach()
    endforeach()
    get_test_property(${test} RESOURCE_LOCK locks)
    if(NOT locks)
      set(locks "")
    endif()
    list(APPEND locks ${test}_files)
    set_tests_properties(${test} ${test}_cp1252 ${test}_cp1251 PROPERTIES RESOURCE_LOCK "${locks}")
  endforeach()
endfunction()
