# The Debian package, built with cpack from this build tree and from a
# second tree configured for a studio's own status host. Both only unpack
# the package into a scratch directory below the build tree. A sanitized
# tree is not one that is ever packaged, so it leaves them out.
if(UNIX AND NOT APPLE AND NOT LAUNCHER_SANITIZE)
    set(check_deb ${CMAKE_CURRENT_SOURCE_DIR}/package/check_deb.sh)

    add_test(NAME package_deb
        COMMAND bash ${check_deb}
            --build-dir ${CMAKE_BINARY_DIR}
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/package_deb
            --version ${PROJECT_VERSION}
            --host ${LAUNCHER_STATUS_HOST})

    add_test(NAME package_deb_studio_host
        COMMAND bash ${check_deb}
            --configure-from ${PROJECT_SOURCE_DIR}
            --build-dir ${CMAKE_CURRENT_BINARY_DIR}/package_studio_build
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/package_deb_studio_host
            --version ${PROJECT_VERSION}
            --host status.studio.test:8443)

    set_tests_properties(package_deb package_deb_studio_host PROPERTIES
        LABELS package
        TIMEOUT 600)
endif()
