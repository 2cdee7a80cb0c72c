# Installation: the host library (which holds the JSON library's code), the plug-in, the command-line
# host, the public headers and a CMake package, so that an engine builds against an install prefix alone;
# and, as the optional component HttpFileManager, the HTTP file manager's library, headers and CMake
# targets, for a host that reads saved-data folders over HTTP
# (find_package(ReplayStreamer COMPONENTS HttpFileManager)).
#
# Layout under the prefix:
#   bin/replay                                      the command-line host
#   lib/libHostCore.so                              the host services and the JSON library's code
#   lib/libHttpFileManager.a                        the HTTP file manager (component HttpFileManager)
#   lib/ReplayStreamer/NullNetworkReplayStreaming.so the plug-in, loaded with dlopen
#   include/ReplayStreamer/host/...                 public headers, by repository-root paths
#   include/ReplayStreamer/Runtime/...
#   lib/cmake/ReplayStreamer/                       ReplayStreamerConfig.cmake and its version file,
#                                                   ReplayStreamerHttpFileManagerTargets.cmake with the component
#   share/doc/ReplayStreamer/                       the manuals of docs/: embedding.md, replay.md, format.md, ...
#   share/doc/ReplayStreamer/examples/minimal-host/ the example host's project, as in the source tree
#   share/ReplayStreamer/web/replays/               the replay page, static files a web server serves
#                                                   beside a saved-data folder (docs/remote.md)
#
# Every path baked into an installed file is relative to that file (RPATHs use $ORIGIN, the package
# files compute the prefix from their own location), so the tree works wherever it is moved.
# A target that its subsystem does not define yet is skipped, so configuration works meanwhile.

include(CMakePackageConfigHelpers)

set(REPLAY_PACKAGE_NAME ReplayStreamer)
set(REPLAY_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/${REPLAY_PACKAGE_NAME})
set(REPLAY_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/${REPLAY_PACKAGE_NAME})
set(REPLAY_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${REPLAY_PACKAGE_NAME})
set(REPLAY_PLUGIN_TARGET NullNetworkReplayStreaming)

# The RPATH entry that leads from an installed folder to the installed libraries.
function(replay_origin_rpath_to_libdir FromDir OutVariable)
    file(RELATIVE_PATH RelativeLibDir "/${FromDir}" "/${CMAKE_INSTALL_LIBDIR}")
    if(RelativeLibDir STREQUAL "")
        set(${OutVariable} "$ORIGIN" PARENT_SCOPE)
    else()
        set(${OutVariable} "$ORIGIN/${RelativeLibDir}" PARENT_SCOPE)
    endif()
endfunction()

# The file name of a MODULE library, from its own prefix and output name when it sets them.
function(replay_module_file_name Target OutVariable)
    get_target_property(Prefix ${Target} PREFIX)
    if(Prefix MATCHES "NOTFOUND")
        set(Prefix ${CMAKE_SHARED_MODULE_PREFIX})
    endif()
    get_target_property(OutputName ${Target} OUTPUT_NAME)
    if(OutputName MATCHES "NOTFOUND")
        set(OutputName ${Target})
    endif()
    set(${OutVariable} "${Prefix}${OutputName}${CMAKE_SHARED_MODULE_SUFFIX}" PARENT_SCOPE)
endfunction()

# Public headers: the host services (with the streamer interface), the JSON library and the memory
# archives it uses, and the HTTP file manager's in its own component. They include each other by
# repository-root paths, which the install keeps. Private folders hold what only the libraries' own
# sources include.
function(replay_install_headers HeaderRoot Component)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${HeaderRoot})
        install(DIRECTORY ${PROJECT_SOURCE_DIR}/${HeaderRoot}/
                DESTINATION ${REPLAY_INSTALL_INCLUDEDIR}/${HeaderRoot}
                COMPONENT ${Component}
                FILES_MATCHING PATTERN "*.h"
                PATTERN "Private" EXCLUDE)
    endif()
endfunction()
foreach(header_root host Runtime/Json/Public Runtime/Core/Public)
    replay_install_headers(${header_root} Development)
endforeach()
if(TARGET HttpFileManager)
    replay_install_headers(Runtime/HttpFileManager/Public HttpFileManager)
endif()

# The manuals: how to run replay, the on-disk format and how to embed the streamer, for whoever has only
# the install tree; and beside them the example host, a CMake project that builds from its copy there.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT Documentation
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/minimal-host
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT Documentation)

# The replay page: HTML, CSS and JavaScript with no build step, served as they are.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/web/replays
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${REPLAY_PACKAGE_NAME}/web
        COMPONENT Runtime)

set(REPLAY_EXPORTED_LIBRARIES)
foreach(library HostCore Json)
    if(TARGET ${library})
        list(APPEND REPLAY_EXPORTED_LIBRARIES ${library})
    endif()
endforeach()

if(REPLAY_EXPORTED_LIBRARIES)
    install(TARGETS ${REPLAY_EXPORTED_LIBRARIES}
            EXPORT ${REPLAY_PACKAGE_NAME}Targets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
            INCLUDES DESTINATION ${REPLAY_INSTALL_INCLUDEDIR})
endif()

# The plug-in finds libHostCore.so in the folder above its own.
if(TARGET ${REPLAY_PLUGIN_TARGET})
    replay_origin_rpath_to_libdir(${REPLAY_INSTALL_PLUGINDIR} PluginRpath)
    set_target_properties(${REPLAY_PLUGIN_TARGET} PROPERTIES INSTALL_RPATH "${PluginRpath}")
    install(TARGETS ${REPLAY_PLUGIN_TARGET}
            LIBRARY DESTINATION ${REPLAY_INSTALL_PLUGINDIR} COMPONENT Runtime)
endif()

# The command-line host finds libHostCore.so in ../lib.
if(TARGET replay)
    replay_origin_rpath_to_libdir(${CMAKE_INSTALL_BINDIR} ReplayRpath)
    set_target_properties(replay PROPERTIES INSTALL_RPATH "${ReplayRpath}")
    install(TARGETS replay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

# The package needs at least the host library and the plug-in to be of any use to a host.
if(TARGET HostCore AND TARGET ${REPLAY_PLUGIN_TARGET})
    replay_module_file_name(${REPLAY_PLUGIN_TARGET} PluginFileName)
    set(REPLAY_INSTALL_PLUGIN ${REPLAY_INSTALL_PLUGINDIR}/${PluginFileName})

    if(NOT DEFINED REPLAY_HTTP_FILE_MANAGER_NEEDS_CURL)
        set(REPLAY_HTTP_FILE_MANAGER_NEEDS_CURL FALSE)
    endif()
    set(REPLAY_PACKAGE_BUILD_DIR ${PROJECT_BINARY_DIR}/package)
    configure_package_config_file(
        ${CMAKE_CURRENT_LIST_DIR}/ReplayStreamerConfig.cmake.in
        ${REPLAY_PACKAGE_BUILD_DIR}/${REPLAY_PACKAGE_NAME}Config.cmake
        INSTALL_DESTINATION ${REPLAY_INSTALL_CMAKEDIR}
        PATH_VARS REPLAY_INSTALL_PLUGIN REPLAY_INSTALL_INCLUDEDIR)
    write_basic_package_version_file(
        ${REPLAY_PACKAGE_BUILD_DIR}/${REPLAY_PACKAGE_NAME}ConfigVersion.cmake
        VERSION ${PROJECT_VERSION}
        COMPATIBILITY SameMajorVersion)

    install(EXPORT ${REPLAY_PACKAGE_NAME}Targets
            NAMESPACE ${REPLAY_PACKAGE_NAME}::
            DESTINATION ${REPLAY_INSTALL_CMAKEDIR}
            COMPONENT Development)

    # The HTTP file manager: an export set of its own, which the package file loads when it is there.
    if(TARGET HttpFileManager)
        install(TARGETS HttpFileManager
                EXPORT ${REPLAY_PACKAGE_NAME}HttpFileManagerTargets
                ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT HttpFileManager
                INCLUDES DESTINATION ${REPLAY_INSTALL_INCLUDEDIR})
        install(EXPORT ${REPLAY_PACKAGE_NAME}HttpFileManagerTargets
                NAMESPACE ${REPLAY_PACKAGE_NAME}::
                DESTINATION ${REPLAY_INSTALL_CMAKEDIR}
                COMPONENT HttpFileManager)
    endif()
    install(FILES
            ${REPLAY_PACKAGE_BUILD_DIR}/${REPLAY_PACKAGE_NAME}Config.cmake
            ${REPLAY_PACKAGE_BUILD_DIR}/${REPLAY_PACKAGE_NAME}ConfigVersion.cmake
            DESTINATION ${REPLAY_INSTALL_CMAKEDIR}
            COMPONENT Development)
endif()
