# Run by CPack on the staged files before they are packed: strips the program as Debian's
# dh_strip does, which also drops the compiler's .comment and .note sections; likewise the
# libraries the program loads (the engine and the connections).
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
if(NOT programs)
    message(FATAL_ERROR "No program staged under ${CPACK_TEMPORARY_DIRECTORY}/usr/bin")
endif()
file(GLOB_RECURSE libraries "${CPACK_TEMPORARY_DIRECTORY}/usr/lib/*.so")
if(NOT libraries)
    message(FATAL_ERROR "No program library staged under ${CPACK_TEMPORARY_DIRECTORY}/usr/lib")
endif()
list(APPEND programs ${libraries})
foreach(program ${programs})
    execute_process(
        COMMAND ${CPACK_ORVEL_STRIP} --remove-section=.comment --remove-section=.note
                --strip-unneeded ${program}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
