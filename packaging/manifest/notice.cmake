# The last word of the tool's package build, run by cpack as a post-build
# script with CPACK_LAUNCHER_STATUS_HOST and CPACK_PACKAGE_FILES set: the
# address that `orlenna-manifest check` reads when given none, and, for a
# placeholder host (launcher_placeholder_host), that this default can never
# be reached.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/LauncherStatusHost.cmake)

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
        "check without a URL reads ${address},\n"
        "a placeholder host that never resolves, and reports CRITICAL.\n"
        "Build the package again with -DLAUNCHER_STATUS_HOST=<the studio's host>.\n"
        "${rule}")
else()
    message(NOTICE "Default address of `orlenna-manifest check` in these packages: ${address}\n"
        "${packages}")
endif()
