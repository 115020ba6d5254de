# The last word of a package build on the status host its packages read:
#
#   cmake -DCPACK_LAUNCHER_STATUS_HOST=<host> -DCPACK_PACKAGE_FILES=<files>
#         [-DCPACK_LAUNCHER_NOTICE_OF=launcher|orlenna-manifest] -P notice.cmake
#
# cpack runs it as a post-build script, with the same variables, once it has
# made each package. CPACK_LAUNCHER_NOTICE_OF says whose packages they are:
# the launcher's (the default), which players' status checks read the address
# from, or the studio's tool's, whose `check` reads it when given no URL. For
# a placeholder host (launcher_placeholder_host) it says plainly that the
# packages are not for release; for any other host it names the address.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/LauncherStatusHost.cmake)

set(address "https://${CPACK_LAUNCHER_STATUS_HOST}${LAUNCHER_MANIFEST_PATH}")
if(NOT CPACK_LAUNCHER_NOTICE_OF OR CPACK_LAUNCHER_NOTICE_OF STREQUAL "launcher")
    set(named "Status manifest of these packages")
    set(reads "read the status manifest from ${address},\n")
    set(fails "a placeholder host that never resolves: every player's status check would fail.\n")
    set(build_again "release")
elseif(CPACK_LAUNCHER_NOTICE_OF STREQUAL "orlenna-manifest")
    set(named "Default address of `orlenna-manifest check` in these packages")
    set(reads "check without a URL reads ${address},\n")
    set(fails "a placeholder host that never resolves, and reports CRITICAL.\n")
    set(build_again "package")
else()
    message(FATAL_ERROR "CPACK_LAUNCHER_NOTICE_OF is '${CPACK_LAUNCHER_NOTICE_OF}': it names "
        "whose packages these are, launcher or orlenna-manifest")
endif()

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
        "${reads}"
        "${fails}"
        "Build the ${build_again} again with -DLAUNCHER_STATUS_HOST=<the studio's host>.\n"
        "${rule}")
else()
    message(NOTICE "${named}: ${address}\n${packages}")
endif()
