# Fails when LIBRARY needs libcurl: a NEEDED entry of its dynamic section that names it, or a curl_
# symbol it takes from elsewhere. HostCore and the plug-in are loaded by every engine, which reads no URL.
execute_process(COMMAND readelf --dynamic --wide ${LIBRARY}
    OUTPUT_VARIABLE DYNAMIC_SECTION
    RESULT_VARIABLE READELF_RESULT)
if(NOT READELF_RESULT EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" NEEDED_LINES "${DYNAMIC_SECTION}")
if(NOT NEEDED_LINES)
    message(FATAL_ERROR "no NEEDED entry found in the dynamic section of ${LIBRARY}")
endif()
foreach(LINE IN LISTS NEEDED_LINES)
    if(LINE MATCHES "libcurl")
        message(FATAL_ERROR "${LIBRARY} needs libcurl: ${LINE}")
    endif()
endforeach()

execute_process(COMMAND nm -D --undefined-only ${LIBRARY}
    OUTPUT_VARIABLE UNDEFINED_SYMBOLS
    RESULT_VARIABLE NM_RESULT)
if(NOT NM_RESULT EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
if(UNDEFINED_SYMBOLS MATCHES "(^|\n) *U (curl_[A-Za-z_]*)")
    message(FATAL_ERROR "${LIBRARY} takes ${CMAKE_MATCH_2} from libcurl")
endif()
message(STATUS "${LIBRARY} needs: ${NEEDED_LINES}")
