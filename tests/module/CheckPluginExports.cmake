# Fails unless the defined dynamic symbols of PLUGIN are exactly InitializeModule.
execute_process(COMMAND nm -D --defined-only ${PLUGIN}
    OUTPUT_VARIABLE SYMBOL_TABLE
    RESULT_VARIABLE NM_RESULT)
if(NOT NM_RESULT EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(REPLACE "\n" ";" SYMBOL_LINES "${SYMBOL_TABLE}")
set(EXPORTED)
foreach(LINE IN LISTS SYMBOL_LINES)
    if(LINE MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
        list(APPEND EXPORTED ${CMAKE_MATCH_1})
    endif()
endforeach()
if(NOT EXPORTED STREQUAL "InitializeModule")
    message(FATAL_ERROR "expected only InitializeModule to be exported, found: ${EXPORTED}")
endif()
message(STATUS "exported: ${EXPORTED}")
