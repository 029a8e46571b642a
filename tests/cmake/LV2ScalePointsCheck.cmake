# Runs the LV2 scale-point step (cmake/LV2ScalePoints.cmake) on a copy of a data file as JUCE writes it and checks the
# outcome. Either the file becomes EXPECTED, byte for byte, and a second run leaves it so; or, with REFUSED set, the
# step stops with its own message and leaves the file as it was. REPLACE/WITH first change the copy, so one fixture
# serves the cases the step must refuse.
#
#   cmake -DSTEP=... -DFIXTURE=... -DWORK_DIR=... [-DEXPECTED=... | -DREFUSED=ON -DREPLACE=... -DWITH=...]
#         -P LV2ScalePointsCheck.cmake

file(READ "${FIXTURE}" written)
if(DEFINED REPLACE)
    string(REPLACE "${REPLACE}" "${WITH}" changed "${written}")
    if(changed STREQUAL written)
        message(FATAL_ERROR "the fixture holds no \"${REPLACE}\" to change")
    endif()
    set(written "${changed}")
endif()

file(MAKE_DIRECTORY "${WORK_DIR}")
set(dataFile "${WORK_DIR}/dsp.ttl")
file(WRITE "${dataFile}" "${written}")

function(run_step)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DDSP_TTL=${dataFile}" -P "${STEP}"
        RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    set(result "${result}" PARENT_SCOPE)
    set(errors "${errors}" PARENT_SCOPE)
endfunction()

run_step()
file(READ "${dataFile}" after)

if(REFUSED)
    if(result EQUAL 0)
        message(FATAL_ERROR "the step accepted a file it cannot rewrite exactly:\n${after}")
    endif()
    if(NOT errors MATCHES "LV2 scale points: plug:")
        message(FATAL_ERROR "the step failed without naming the parameter:\n${errors}")
    endif()
    if(NOT after STREQUAL written)
        message(FATAL_ERROR "the step changed the file it refused:\n${after}")
    endif()
    return()
endif()

file(READ "${EXPECTED}" expected)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the step failed:\n${errors}")
endif()
if(NOT after STREQUAL expected)
    message(FATAL_ERROR "the step wrote:\n${after}\ninstead of:\n${expected}")
endif()
run_step()
file(READ "${dataFile}" again)
if(NOT result EQUAL 0 OR NOT again STREQUAL expected)
    message(FATAL_ERROR "a second run changed the file or failed:\n${errors}\n${again}")
endif()
