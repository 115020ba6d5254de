# launcher_check_host(<value>): stops the configuration unless <value> is a
# plain host (DNS name or IPv4 address) with an optional :port, the only form
# that LAUNCHER_STATUS_HOST may take in https://<host>/manifesto/index.json.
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
