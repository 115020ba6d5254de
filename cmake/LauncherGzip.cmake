# launcher_gzip(<source> <output>) compresses a file as Debian wants manual
# pages and changelogs: `gzip -9n` (no name, no time stamp). Called at
# configure time; configure_file() of the source reruns the configure step
# when it changes, so the output stays current.
include_guard(GLOBAL)
find_program(LAUNCHER_GZIP gzip REQUIRED)
function(launcher_gzip source output)
    execute_process(COMMAND ${LAUNCHER_GZIP} -9n -c
        INPUT_FILE ${source} OUTPUT_FILE ${output}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "gzip of ${source} failed: ${result}")
    endif()
endfunction()
