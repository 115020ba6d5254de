# Tests of the status check against the suite's own HTTPS server
# (testing/manifest_server.py) on 127.0.0.1:${LAUNCHER_TEST_PORT}.
#
# The launcher code is the production code, with TLS verification on; only
# its manifest host differs (launcher_add_status). The tests run through
# testing/sandbox.sh, which gives them a private mount namespace where the
# test CA is the system's only trust anchor and name resolution goes to the
# suite's name server; without one, the cases that need a check to succeed
# skip and say why.
#
# Cross-built for Windows, the tests run under Wine inside the same sandbox,
# and testing/fixture_bridge.py starts the fixtures for them. What needs
# Linux tools in the test itself (an X server of its own, valgrind) is left
# to the Linux build.

find_package(Python3 3.7 COMPONENTS Interpreter)
find_program(LAUNCHER_OPENSSL openssl)
if(NOT Python3_Interpreter_FOUND OR NOT LAUNCHER_OPENSSL)
    set(status_tests tst_statuscheck tst_statusresolve tst_logtext)
    if(NOT launcher_under_wine)
        list(APPEND status_tests tst_startup tst_desktops tst_accessibility tst_soak reliability_doc)
        if(NOT LAUNCHER_SANITIZE)
            list(APPEND status_tests tst_soak_memcheck)
        endif()
    endif()
    foreach(name IN LISTS status_tests)
        launcher_skip_test(${name}
            "needs Python 3 (package python3) and openssl (package openssl); ./test.sh installs them")
    endforeach()
    return()
endif()
if(NOT launcher_under_wine)
    find_program(LAUNCHER_XVFB Xvfb)
endif()

# The test name server listens on port 53 of this loopback address (not
# 127.0.0.1). Like the port, it can be changed for runs side by side.
set(LAUNCHER_TEST_NAMESERVER ${launcher_default_nameserver} CACHE STRING
    "Loopback address of the test suite's name server (port 53)")

# TLS material, made at build time into the build tree.
set(testing_dir ${PROJECT_SOURCE_DIR}/testing)
set(status_cert_dir ${CMAKE_CURRENT_BINARY_DIR}/certs)
set(status_cert_names localhost untrusted-localhost other-host status-name expired
    chain-full leaf-only expiring revocation-offline expired-leaf-only expired-other-host
    chain-out-of-order chain-extra weak-key not-yet-valid rsa-localhost control-name
    edges expired-edges expiring-edges untrusted-edges weak-key-chain sha1-intermediate sha1-leaf
    expiring-today just-expired cdn)
set(status_certs ${status_cert_dir}/test-ca.pem ${status_cert_dir}/test-ca.hash
    ${status_cert_dir}/dh1024.pem
    ${status_cert_dir}/untrusted-ca.pem ${status_cert_dir}/intermediate-ca.pem)
foreach(name IN LISTS status_cert_names)
    list(APPEND status_certs ${status_cert_dir}/${name}.pem ${status_cert_dir}/${name}.key)
endforeach()
add_custom_command(
    OUTPUT ${status_certs}
    COMMAND bash ${testing_dir}/make-certs.sh ${status_cert_dir}
    DEPENDS ${testing_dir}/make-certs.sh
    COMMENT "Generating the test CAs and server certificates"
    VERBATIM
)
add_custom_target(status_certs DEPENDS ${status_certs})

# A core whose manifest host is a name that only the test name server knows.
launcher_add_status(launcher_status_unresolvable "status.orlenna.test:${LAUNCHER_TEST_PORT}")
launcher_add_core(launcher_core_unresolvable launcher_status_unresolvable)

# The private namespace that the status tests run in, on the machine's
# network under Wine (see launcher_namespace).
set(status_sandbox bash ${testing_dir}/sandbox.sh
    ${status_cert_dir}/test-ca.pem ${LAUNCHER_TEST_NAMESERVER} --)
if(launcher_under_wine)
    set(status_sandbox ${CMAKE_COMMAND} -E env LAUNCHER_MACHINE_NETWORK=1 ${status_sandbox})
endif()
set(status_wrapper ${status_sandbox})
if(launcher_under_wine)
    # The tests reach the fixtures through the bridge, over a loopback
    # connection; the bridge listens on the port after the server's.
    find_package(Qt6 REQUIRED COMPONENTS Network)
    math(EXPR bridge_port "${LAUNCHER_TEST_PORT} + 1")
    list(APPEND status_wrapper ${Python3_EXECUTABLE} -B
        ${testing_dir}/fixture_bridge.py --port ${bridge_port} --)
endif()

# status_add_test(<name> TIMEOUT <seconds> [LIBS <libs>...])
# Like launcher_add_test, but run inside the sandbox and with what
# fixtureprocess.h needs of this suite compiled in (launcher_testing carries
# the rest).
function(status_add_test name)
    cmake_parse_arguments(arg "" "TIMEOUT" "LIBS" ${ARGN})
    launcher_add_test(${name} LIBS ${arg_LIBS} WRAPPER ${status_wrapper} TIMEOUT ${arg_TIMEOUT})
    # CI runs the tests of this label again under a restrictive TLS policy
    # (testing/restrictive-openssl.cnf).
    set_tests_properties(${name} PROPERTIES LABELS tls)
    target_compile_definitions(${name} PRIVATE
        TEST_CERT_DIR="${status_cert_dir}"
        TEST_NAMESERVER="${LAUNCHER_TEST_NAMESERVER}"
        LAUNCHER_TEST_PORT=${LAUNCHER_TEST_PORT}
    )
    add_dependencies(${name} status_certs)
    if(launcher_under_wine)
        target_link_libraries(${name} PRIVATE Qt6::Network)
    endif()
endfunction()

status_add_test(tst_statuscheck TIMEOUT 180 LIBS launcher_core_fixture)
set(manifest_example ${PROJECT_SOURCE_DIR}/docs/manifest.example.json)
if(launcher_under_wine)
    launcher_wine_path(manifest_example ${manifest_example})
endif()
target_compile_definitions(tst_statuscheck PRIVATE MANIFEST_EXAMPLE="${manifest_example}")
status_add_test(tst_statusresolve TIMEOUT 60 LIBS launcher_core_unresolvable)

# The real executable, built against the fixture server; a Windows one has
# the Windows-only parts of the shipped executable that concern its log.
qt_add_executable(orlenna-launcher-fixture ${PROJECT_SOURCE_DIR}/src/main.cpp)
set_target_properties(orlenna-launcher-fixture PROPERTIES WIN32_EXECUTABLE FALSE)
target_link_libraries(orlenna-launcher-fixture PRIVATE launcher_core_fixture)
set(launcher_fixture_path $<TARGET_FILE:orlenna-launcher-fixture>)
if(launcher_under_wine)
    launcher_windows_utf8_log(orlenna-launcher-fixture)
    launcher_wine_path(launcher_fixture_path ${launcher_fixture_path})
endif()

# Its log, byte for byte, for manifests in several scripts.
status_add_test(tst_logtext TIMEOUT 120)
target_compile_definitions(tst_logtext PRIVATE
    LAUNCHER_FIXTURE_EXECUTABLE="${launcher_fixture_path}")
add_dependencies(tst_logtext orlenna-launcher-fixture)

# The studio's orlenna-manifest, built for the suite's server, and for the
# placeholder host; the real launcher's log is what its --launcher-log must
# match.
if(TARGET orlenna_manifest_checks AND NOT launcher_under_wine)
    orlenna_manifest_add(orlenna-manifest-fixture launcher_status_fixture)
    launcher_add_status(launcher_status_placeholder "${LAUNCHER_PLACEHOLDER_HOST}")
    orlenna_manifest_add(orlenna-manifest-placeholder launcher_status_placeholder)
    find_package(Qt6 REQUIRED COMPONENTS Network)
    status_add_test(tst_manifesttool TIMEOUT 300 LIBS Qt6::Network OpenSSL::SSL)
    target_compile_definitions(tst_manifesttool PRIVATE
        ORLENNA_MANIFEST_FIXTURE="$<TARGET_FILE:orlenna-manifest-fixture>"
        ORLENNA_MANIFEST_PLACEHOLDER="$<TARGET_FILE:orlenna-manifest-placeholder>"
        LAUNCHER_FIXTURE_EXECUTABLE="$<TARGET_FILE:orlenna-launcher-fixture>"
        TEST_OPENSSL="${LAUNCHER_OPENSSL}")
    add_dependencies(tst_manifesttool orlenna-manifest-fixture orlenna-manifest-placeholder
        orlenna-launcher-fixture)

    # The tool as a service check of real monitoring engines, each of which
    # the test skips, saying so, where it is not installed. Icinga's API
    # listens on 127.0.0.1 at the port three after LAUNCHER_TEST_PORT.
    find_program(LAUNCHER_NAGIOS nagios4 PATHS /usr/sbin)
    find_program(LAUNCHER_ICINGA icinga2 PATHS /usr/sbin)
    if(LAUNCHER_NAGIOS OR LAUNCHER_ICINGA)
        set(monitoring_nagios "")
        set(monitoring_icinga "")
        if(LAUNCHER_NAGIOS)
            set(monitoring_nagios "${LAUNCHER_NAGIOS}")
        endif()
        if(LAUNCHER_ICINGA)
            set(monitoring_icinga "${LAUNCHER_ICINGA}")
        endif()
        status_add_test(tst_monitoring TIMEOUT 300 LIBS CURL::libcurl)
        target_compile_definitions(tst_monitoring PRIVATE
            ORLENNA_MANIFEST_FIXTURE="$<TARGET_FILE:orlenna-manifest-fixture>"
            TEST_NAGIOS="${monitoring_nagios}" TEST_ICINGA="${monitoring_icinga}"
            LAUNCHER_README="${PROJECT_SOURCE_DIR}/README.md")
        add_dependencies(tst_monitoring orlenna-manifest-fixture)
    else()
        launcher_skip_test(tst_monitoring
            "needs Nagios 4 (package nagios4-core) or Icinga 2 (package icinga2); ./test.sh installs them")
    endif()

    # The tool's metrics as Prometheus holds them: Debian's node_exporter and
    # prometheus, each started by the test on loopback, at ports five and
    # six after LAUNCHER_TEST_PORT; the test skips, saying so, without them.
    find_program(LAUNCHER_NODE_EXPORTER prometheus-node-exporter)
    find_program(LAUNCHER_PROMETHEUS prometheus)
    set(prometheus_node_exporter "")
    set(prometheus_server "")
    if(LAUNCHER_NODE_EXPORTER AND LAUNCHER_PROMETHEUS)
        set(prometheus_node_exporter "${LAUNCHER_NODE_EXPORTER}")
        set(prometheus_server "${LAUNCHER_PROMETHEUS}")
    endif()
    status_add_test(tst_prometheus TIMEOUT 300 LIBS CURL::libcurl)
    target_compile_definitions(tst_prometheus PRIVATE
        ORLENNA_MANIFEST_FIXTURE="$<TARGET_FILE:orlenna-manifest-fixture>"
        TEST_NODE_EXPORTER="${prometheus_node_exporter}" TEST_PROMETHEUS="${prometheus_server}"
        TEST_RULES_FILE="${PROJECT_SOURCE_DIR}/packaging/manifest/prometheus/orlenna-manifest.rules.yml"
        TEST_README="${PROJECT_SOURCE_DIR}/README.md")
    add_dependencies(tst_prometheus orlenna-manifest-fixture)

    # And against a real web server, set up the ways a studio's can go wrong.
    find_program(LAUNCHER_NGINX nginx PATHS /usr/sbin)
    if(LAUNCHER_NGINX)
        find_package(Qt6 REQUIRED COMPONENTS Network)
        status_add_test(tst_webserver TIMEOUT 300 LIBS Qt6::Network CURL::libcurl)
        target_compile_definitions(tst_webserver PRIVATE
            ORLENNA_MANIFEST_FIXTURE="$<TARGET_FILE:orlenna-manifest-fixture>")
        add_dependencies(tst_webserver orlenna-manifest-fixture)

        # And through real caches (Varnish, nginx's proxy_cache) behind TLS
        # edges, under a name that a real name server (dnsmasq) gives several
        # addresses; a case whose program is not installed skips, saying so.
        status_add_test(tst_caches TIMEOUT 600 LIBS Qt6::Network CURL::libcurl)
        target_compile_definitions(tst_caches PRIVATE
            ORLENNA_MANIFEST_FIXTURE="$<TARGET_FILE:orlenna-manifest-fixture>")
        add_dependencies(tst_caches orlenna-manifest-fixture)
    else()
        launcher_skip_test(tst_webserver "needs nginx (package nginx); ./test.sh installs it")
    endif()
endif()

# The start-up, soak and memcheck cases need an X server of their own and
# valgrind in the test itself.
if(NOT launcher_under_wine)
    if(NOT LAUNCHER_XVFB OR NOT TARGET x11window)
        launcher_skip_test(tst_startup
            "needs Xvfb (package xvfb) and Xlib's headers (package libx11-dev); ./test.sh installs them")
    else()
        status_add_test(tst_startup TIMEOUT 120)
        target_compile_definitions(tst_startup PRIVATE
            XVFB_EXECUTABLE="${LAUNCHER_XVFB}"
            X11WINDOW_EXECUTABLE="$<TARGET_FILE:x11window>"
            LAUNCHER_FIXTURE_EXECUTABLE="$<TARGET_FILE:orlenna-launcher-fixture>"
        )
        add_dependencies(tst_startup x11window orlenna-launcher-fixture)
    endif()

    include(desktops.cmake)
    include(accessibility/accessibility.cmake)

    # Hundreds of checks in one window; descriptors, threads and resident size
    # must stay flat after a warm-up.
    status_add_test(tst_soak TIMEOUT 600 LIBS launcher_core_fixture)

    # The same program under valgrind's memcheck, with a short sequence: a leak
    # of any size whose blocks are lost (definitely, or indirectly through them)
    # fails it, and so does any memory error. Not in the sanitized build:
    # AddressSanitizer's run-time and memcheck cannot share a process.
    if(NOT LAUNCHER_SANITIZE)
        find_program(LAUNCHER_VALGRIND valgrind)
    endif()
    if(NOT LAUNCHER_SANITIZE AND NOT LAUNCHER_VALGRIND)
        launcher_skip_test(tst_soak_memcheck
            "needs valgrind (package valgrind); ./test.sh installs it")
    elseif(NOT LAUNCHER_SANITIZE)
        add_test(NAME tst_soak_memcheck
            COMMAND ${status_sandbox} ${LAUNCHER_VALGRIND} --tool=memcheck --leak-check=full
                    --errors-for-leak-kinds=definite,indirect --error-exitcode=1 --num-callers=40
                    --suppressions=${CMAKE_CURRENT_SOURCE_DIR}/memcheck.supp
                    $<TARGET_FILE:tst_soak>)
        set_tests_properties(tst_soak_memcheck PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SOAK_CHECKS=20;SOAK_WARMUP=10"
            RESOURCE_LOCK launcher_test_port
            LABELS memcheck
            TIMEOUT 300)
    endif()

    # docs/reliability.md names, for each fault, the case that tries it; this
    # fails when one of them is gone or renamed.
    add_test(NAME reliability_doc
        COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/reliability_doc.py
                ${PROJECT_SOURCE_DIR}/docs/reliability.md
                $<TARGET_FILE:tst_statuscheck> $<TARGET_FILE:tst_statusresolve>)
    set_tests_properties(reliability_doc PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
