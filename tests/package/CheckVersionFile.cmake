# Asks the installed package version file about requested versions: the package's own version and
# an older minor of the same major are compatible, the next major and a newer minor are not, and a
# requester with another pointer size finds the package unsuitable.
# Usage: cmake -DVERSION_FILE=<ReplayStreamerConfigVersion.cmake> -DPOINTER_SIZE=<bytes, 4 or 8>
#              -P CheckVersionFile.cmake

function(ask_version_file Requested PointerSize OutCompatible)
    string(REPLACE "." ";" Parts "${Requested}")
    list(GET Parts 0 PACKAGE_FIND_VERSION_MAJOR)
    list(GET Parts 1 PACKAGE_FIND_VERSION_MINOR)
    set(PACKAGE_FIND_VERSION "${Requested}")
    set(PACKAGE_FIND_VERSION_COUNT 2)
    # The version file also compares the pointer size of the requester with its own.
    set(CMAKE_SIZEOF_VOID_P ${PointerSize})
    include("${VERSION_FILE}")
    if(PACKAGE_VERSION_UNSUITABLE)
        set(${OutCompatible} UNSUITABLE PARENT_SCOPE)
    else()
        set(${OutCompatible} "${PACKAGE_VERSION_COMPATIBLE}" PARENT_SCOPE)
    endif()
    set(InstalledVersion "${PACKAGE_VERSION}" PARENT_SCOPE)
endfunction()

math(EXPR OtherPointerSize "12 - ${POINTER_SIZE}")
ask_version_file("0.0" ${POINTER_SIZE} Ignored)
set(PackageVersion "${InstalledVersion}")
string(REPLACE "." ";" InstalledParts "${PackageVersion}")
list(GET InstalledParts 0 Major)
list(GET InstalledParts 1 Minor)
math(EXPR NextMajor "${Major} + 1")
math(EXPR NextMinor "${Minor} + 1")

# Each case: requested version, pointer size of the requester, expected answer.
set(Cases
    "${Major}.${Minor}=${POINTER_SIZE}=TRUE"
    "${Major}.0=${POINTER_SIZE}=TRUE"
    "${NextMajor}.0=${POINTER_SIZE}=FALSE"
    "${Major}.${NextMinor}=${POINTER_SIZE}=FALSE"
    "${Major}.${Minor}=${OtherPointerSize}=UNSUITABLE")
set(Failures 0)
foreach(case IN LISTS Cases)
    string(REPLACE "=" ";" CaseParts "${case}")
    list(GET CaseParts 0 Requested)
    list(GET CaseParts 1 PointerSize)
    list(GET CaseParts 2 Expected)
    ask_version_file("${Requested}" ${PointerSize} Compatible)
    if(NOT ("${Compatible}" STREQUAL "${Expected}"))
        message(SEND_ERROR "installed ${PackageVersion}, requested ${Requested} with ${PointerSize}-byte pointers: answer '${Compatible}', expected ${Expected}")
        math(EXPR Failures "${Failures} + 1")
    endif()
endforeach()
if(Failures GREATER 0)
    message(FATAL_ERROR "the version file answered ${Failures} request(s) wrongly")
endif()
message(STATUS "version file of ${PackageVersion}: compatible answers as expected")
