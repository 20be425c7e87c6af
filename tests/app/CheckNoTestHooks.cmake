# The program users run carries none of the tests' hooks: no hook's name is in its file, while the
# tests' build of it (TEST_PROGRAM) carries each, so that the search itself is seen to work.
set(hooks ZELWAN_PROC_ROOT)
foreach(hook IN LISTS hooks)
    file(STRINGS "${PROGRAM}" in_program REGEX "${hook}")
    file(STRINGS "${TEST_PROGRAM}" in_test_program REGEX "${hook}")
    if(in_program)
        message(FATAL_ERROR "${PROGRAM} carries the test hook ${hook}")
    endif()
    if(NOT in_test_program)
        message(FATAL_ERROR "${TEST_PROGRAM} lacks the test hook ${hook}: the search finds nothing")
    endif()
endforeach()
