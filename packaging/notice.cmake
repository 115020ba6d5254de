# The last word of a release step on the status host its packages read:
#
#   cmake -DCPACK_LAUNCHER_STATUS_HOST=<host> -DCPACK_PACKAGE_FILES=<files> -P notice.cmake
#
# cpack runs it as a post-build script, with the same variables, once it has
# made each package. For a placeholder host (launcher_placeholder_host) it
# says plainly that the packages are not for players; for any other host it
# names the address they read.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/LauncherStatusHost.cmake)

set(address "https://${CPACK_LAUNCHER_STATUS_HOST}${LAUNCHER_MANIFEST_PATH}")
set(packages "")
foreach(file IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${file}" NAME)
    string(APPEND packages "    ${name}\n")
endforeach()
launcher_placeholder_host(placeholder "${CPACK_LAUNCHER_STATUS_HOST}")
if(placeholder)
    set(rule "************************************************************************")
    message(NOTICE
        "${rule}\n"
        "PLACEHOLDER BUILD, NOT FOR RELEASE:\n"
        "${packages}"
        "read the status manifest from ${address},\n"
        "a placeholder host that never resolves: every player's status check would fail.\n"
        "Build the release again with -DLAUNCHER_STATUS_HOST=<the studio's host>.\n"
        "${rule}")
else()
    message(NOTICE "Status manifest of these packages: ${address}\n${packages}")
endif()
