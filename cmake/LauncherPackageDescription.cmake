# launcher_package_description(<variable> <host>) sets <variable> to the
# description of the Debian package of a launcher that reads its status
# manifest from <host>. Hosts under the reserved .example and .invalid
# domains never resolve: such a package cannot reach any status manifest,
# and says so.
include(${CMAKE_CURRENT_LIST_DIR}/LauncherStatusHost.cmake)

function(launcher_package_description variable host)
    set(text
        "The launcher opens one window with the catalogue of the games of\n"
        "Orlenna Games and a game page with a Play button. At start-up and on\n"
        "every press of Play it reads the launcher version from the studio's\n"
        "status manifest, fetched over HTTPS, and writes it to its log.\n"
        "\n")
    launcher_placeholder_host(placeholder "${host}")
    if(placeholder)
        string(APPEND text
            "This build uses the placeholder status host ${host},\n"
            "which never resolves, so its status check always fails. A studio\n"
            "builds its own package with LAUNCHER_STATUS_HOST set to its host.")
    else()
        string(APPEND text "This build reads its status manifest from the host ${host}.")
    endif()
    string(CONCAT text ${text})
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()
