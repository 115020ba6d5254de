# The path of the status manifest on its host: launchers read
# https://<LAUNCHER_STATUS_HOST>/manifesto/index.json. It is a fixed part of
# the address that a studio publishes its manifest at (docs/manifest.md), not
# a setting. Everything that names the address takes the path from here: the
# launcher's and the tool's code (the compile definition LAUNCHER_MANIFEST_PATH,
# StatusTransfer::manifestPath), their manual pages and package notices, and
# the tests and benchmarks.
set(LAUNCHER_MANIFEST_PATH /manifesto/index.json)

# launcher_check_host(<value>): stops the configuration unless <value> is a
# plain host (DNS name or IPv4 address) with an optional :port, the only form
# that LAUNCHER_STATUS_HOST may take in https://<host>${LAUNCHER_MANIFEST_PATH}.
function(launcher_check_host value)
    set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
    if(NOT value MATCHES "^${label}(\\.${label})*(:[0-9]+)?$")
        message(FATAL_ERROR
            "LAUNCHER_STATUS_HOST must be a host name with an optional :port, such as "
            "status.example.com or status.example.com:8443, without a scheme, path or "
            "white space; got '${value}'.")
    endif()
    if(value MATCHES ":([0-9]+)$")
        if(CMAKE_MATCH_1 LESS 1 OR CMAKE_MATCH_1 GREATER 65535)
            message(FATAL_ERROR
                "LAUNCHER_STATUS_HOST must be a host name with an optional :port; "
                "port ${CMAKE_MATCH_1} is not between 1 and 65535.")
        endif()
    endif()
endfunction()

# launcher_placeholder_host(<variable> <host>) sets <variable> to TRUE when
# <host> lies under the reserved .example or .invalid domains (the default
# host among them), which never resolve: a launcher built for such a host
# can never read a manifest, so no player should get it.
function(launcher_placeholder_host variable host)
    if(host MATCHES "(^|\\.)(example|invalid)(:[0-9]+)?$")
        set(${variable} TRUE PARENT_SCOPE)
    else()
        set(${variable} FALSE PARENT_SCOPE)
    endif()
endfunction()

# launcher_report_host(<host>): configure names the manifest address it
# builds in, and warns when that can never be reached.
function(launcher_report_host host)
    message(STATUS "Status manifest: https://${host}${LAUNCHER_MANIFEST_PATH}")
    launcher_placeholder_host(placeholder "${host}")
    if(placeholder)
        message(WARNING
            "LAUNCHER_STATUS_HOST is ${host}, a placeholder host that never resolves: "
            "the status check of this build always fails. Build a release for players "
            "with -DLAUNCHER_STATUS_HOST=<the studio's host>.")
    endif()
endfunction()
