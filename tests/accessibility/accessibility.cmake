# The real executable as a screen reader and a keyboard-only player meet it
# (accessibility/tst_accessibility.py): its own Xvfb, D-Bus session bus and
# AT-SPI bus and registry, read with libatspi and driven through XTEST. The
# client libraries are Debian's (python3-gi, gir1.2-atspi-2.0, python3-xlib,
# and python3-pil for the README's pictures), installed for Debian's own
# interpreter, which another python3 earlier on the PATH would not see. Without them the test skips and says which to install.
find_program(LAUNCHER_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LAUNCHER_DEBIAN_PYTHON)
    launcher_skip_test(tst_accessibility
        "needs Debian's Python 3 in /usr/bin (package python3); ./test.sh installs it")
    return()
endif()
set(accessibility_dir ${CMAKE_CURRENT_SOURCE_DIR}/accessibility)
add_test(NAME tst_accessibility
    COMMAND ${launcher_namespace} ${LAUNCHER_DEBIAN_PYTHON} -B ${accessibility_dir}/tst_accessibility.py
        --launcher $<TARGET_FILE:orlenna-launcher-fixture>
        --pictures ${PROJECT_SOURCE_DIR}/docs
        --work-dir ${CMAKE_CURRENT_BINARY_DIR}/tst_accessibility)
# Play's status check must find nothing listening on the suite's port.
set_tests_properties(tst_accessibility PROPERTIES
    SKIP_REGULAR_EXPRESSION "skipped: "
    RESOURCE_LOCK launcher_test_port
    TIMEOUT 600)
