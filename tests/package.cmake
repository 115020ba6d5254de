# The Debian package, built with cpack from this build tree and from a
# second tree configured for a studio's own status host and screenshots,
# which a third tree must reproduce. They only unpack packages into scratch
# directories below the build tree, and apt only simulates installing them.
# A sanitized tree is not one that is ever packaged, so it leaves them out.
# The packages' bills of materials are checked with CycloneDX's own library
# (its JSON schemas and validator), from the npm registry at the versions of
# package/sbom-validator/package-lock.json, which tools/setup.sh installs into
# the build tree with `npm ci` (the build itself downloads nothing). Each
# package's check leaves its bills of materials; sbom_validated_* tests then
# run the validator on them, and skip, with setup.sh's reason, where it could
# not be installed.
set(sbom_validator ${CMAKE_CURRENT_BINARY_DIR}/sbom-validator)
set(validate_sbom ${CMAKE_CURRENT_SOURCE_DIR}/package/validate_sbom.sh)
if(NOT LAUNCHER_SANITIZE)
    foreach(file IN ITEMS package.json package-lock.json validate.js)
        configure_file(package/sbom-validator/${file} ${sbom_validator}/${file} COPYONLY)
    endforeach()
endif()

# sbom_validated(<name> <fixture> <folder>...): CycloneDX's validator on the
# bills of materials that the tests of <fixture> leave in each folder.
function(sbom_validated name fixture)
    add_test(NAME ${name} COMMAND bash ${validate_sbom} ${sbom_validator} ${ARGN})
    set_tests_properties(${name} PROPERTIES LABELS package TIMEOUT 120
        FIXTURES_REQUIRED ${fixture} SKIP_REGULAR_EXPRESSION "skipped: ")
endfunction()

if(UNIX AND NOT APPLE AND NOT LAUNCHER_SANITIZE)
    set(check_deb ${CMAKE_CURRENT_SOURCE_DIR}/package/check_deb.sh)
    set(check_manifest_deb ${CMAKE_CURRENT_SOURCE_DIR}/package/check_manifest_deb.sh)
    # The settings of the trees that build the packages: this one, and the
    # studio's trees, configured for a studio's own status host.
    set(this_tree --version ${PROJECT_VERSION} --host ${LAUNCHER_STATUS_HOST}
        --manifest-path ${LAUNCHER_MANIFEST_PATH})
    set(studio_tree --version ${PROJECT_VERSION} --host status.studio.test:8443
        --manifest-path ${LAUNCHER_MANIFEST_PATH})
    # package_rebuilt(<name> <check> <reference test> <options>...): the
    # package once more, from a fresh tree elsewhere, built after the one of
    # <reference test>: it must come out byte for byte the same. The tree lies
    # in the work directory, which each run starts afresh.
    function(package_rebuilt name check reference)
        add_test(NAME ${name}
            COMMAND bash ${check}
                --configure-from ${PROJECT_SOURCE_DIR}
                --build-dir ${CMAKE_CURRENT_BINARY_DIR}/${name}/second/tree
                --work-dir ${CMAKE_CURRENT_BINARY_DIR}/${name}
                --same-as ${CMAKE_CURRENT_BINARY_DIR}/${reference}/out
                ${ARGN})
    endfunction()

    add_test(NAME package_deb
        COMMAND bash ${check_deb}
            --build-dir ${CMAKE_BINARY_DIR}
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/package_deb
            ${this_tree}
            --screenshots-url ${LAUNCHER_SCREENSHOTS_URL})

    set(studio_options ${studio_tree}
        --screenshots-url https://www.studio.test/launcher/pictures/)
    add_test(NAME package_deb_studio_host
        COMMAND bash ${check_deb}
            --configure-from ${PROJECT_SOURCE_DIR}
            --build-dir ${CMAKE_CURRENT_BINARY_DIR}/package_studio_tree
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/package_deb_studio_host
            ${studio_options})

    package_rebuilt(package_deb_reproducible ${check_deb} package_deb_studio_host ${studio_options})

    set_tests_properties(package_deb package_deb_studio_host package_deb_reproducible PROPERTIES
        LABELS package
        TIMEOUT 600)
    set_tests_properties(package_deb PROPERTIES FIXTURES_SETUP this_tree_package)
    set_tests_properties(package_deb_studio_host PROPERTIES FIXTURES_SETUP studio_package)
    set_tests_properties(package_deb_reproducible PROPERTIES FIXTURES_REQUIRED studio_package)
    # The reproducible package's bill of materials must have the studio's
    # bytes, so these two stand for all three.
    sbom_validated(sbom_validated_deb this_tree_package
        ${CMAKE_CURRENT_BINARY_DIR}/package_deb/out)
    sbom_validated(sbom_validated_deb_studio_host studio_package
        ${CMAKE_CURRENT_BINARY_DIR}/package_deb_studio_host/out)

    # When this tree is built for a placeholder host, the studio's package
    # must upgrade its package, and never the other way round.
    launcher_placeholder_host(placeholder_tree "${LAUNCHER_STATUS_HOST}")
    if(placeholder_tree)
        add_test(NAME package_deb_upgrade
            COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_upgrade.sh
                --placeholder ${CMAKE_CURRENT_BINARY_DIR}/package_deb/out
                --studio ${CMAKE_CURRENT_BINARY_DIR}/package_deb_studio_host/out
                --work-dir ${CMAKE_CURRENT_BINARY_DIR}/package_deb_upgrade)
        set_tests_properties(package_deb PROPERTIES FIXTURES_SETUP
            "this_tree_package;placeholder_package")
        set_tests_properties(package_deb_upgrade PROPERTIES
            LABELS package TIMEOUT 120 FIXTURES_REQUIRED "placeholder_package;studio_package")
    endif()

    # The studio's tool's own package, from the same three kinds of tree:
    # this one, the studio's tree that package_deb_studio_host builds, and a
    # fresh tree elsewhere that builds it with the target package-manifest,
    # as the README says, and must give the same bytes. Each installs it with
    # dpkg into a throwaway root and runs it there; apt only simulates.
    add_test(NAME package_manifest_deb
        COMMAND bash ${check_manifest_deb}
            --build-dir ${CMAKE_BINARY_DIR}
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/package_manifest_deb
            ${this_tree})
    add_test(NAME package_manifest_deb_studio_host
        COMMAND bash ${check_manifest_deb}
            --build-dir ${CMAKE_CURRENT_BINARY_DIR}/package_studio_tree
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/package_manifest_deb_studio_host
            ${studio_tree})
    package_rebuilt(package_manifest_deb_reproducible ${check_manifest_deb}
        package_manifest_deb_studio_host ${studio_tree})
    set_tests_properties(package_manifest_deb package_manifest_deb_studio_host
        package_manifest_deb_reproducible PROPERTIES LABELS package TIMEOUT 600)
    set_tests_properties(package_manifest_deb_studio_host PROPERTIES
        FIXTURES_REQUIRED studio_package FIXTURES_SETUP studio_manifest_package)
    set_tests_properties(package_manifest_deb_reproducible PROPERTIES
        FIXTURES_REQUIRED studio_manifest_package)
endif()

# The Windows zip and installer of a cross-built tree, checked with Wine on a
# virtual X server. The installer goes into a Wine prefix of the test's own.
if(launcher_under_wine)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    launcher_windows_dll_dirs(runtime_dirs)
    string(REPLACE ";" ":" runtime_dirs "${runtime_dirs}")
    add_test(NAME package_windows
        COMMAND ${XVFB_RUN} -a bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_windows.sh
            --build-dir ${CMAKE_BINARY_DIR}
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/package_windows
            --version ${PROJECT_VERSION}
            --host ${LAUNCHER_STATUS_HOST}
            --manifest-path ${LAUNCHER_MANIFEST_PATH}
            --sdk ${LAUNCHER_WINDOWS_SDK}
            --system-dlls ${LAUNCHER_WINDOWS_SYSTEM_DLLS}
            --winwindow $<TARGET_FILE:winwindow>
            --winshell $<TARGET_FILE:winshell>
            --winlock $<TARGET_FILE:winlock>
            --runtime-dirs ${runtime_dirs})
    set_tests_properties(package_windows PROPERTIES
        LABELS package TIMEOUT 600 RESOURCE_LOCK x_display)
    sbom_validated(sbom_validated_windows windows_packages
        ${CMAKE_CURRENT_BINARY_DIR}/package_windows/out)

    # A second tree, signed with a throwaway certificate.
    add_test(NAME package_windows_signed
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_signing.sh
            --source-dir ${PROJECT_SOURCE_DIR}
            --build-dir ${CMAKE_CURRENT_BINARY_DIR}/package_signed_build
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/package_windows_signed
            --version ${PROJECT_VERSION}
            --toolchain ${CMAKE_TOOLCHAIN_FILE}
            --sdk ${LAUNCHER_WINDOWS_SDK})
    set_tests_properties(package_windows_signed PROPERTIES LABELS package TIMEOUT 600)

    # The zip and the installer of this tree once more, from a fresh tree
    # elsewhere with the same settings, built after package_windows made
    # them: they must come out byte for byte the same. The tree lies in the
    # work directory, which each run starts afresh.
    set(reproducible_settings
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
        -DLAUNCHER_WINDOWS_SDK=${LAUNCHER_WINDOWS_SDK}
        -DLAUNCHER_WINDOWS_SYSTEM_DLLS=${LAUNCHER_WINDOWS_SYSTEM_DLLS}
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DLAUNCHER_STATUS_HOST=${LAUNCHER_STATUS_HOST})
    if(LAUNCHER_SIGN_PKCS12)
        list(APPEND reproducible_settings
            -DLAUNCHER_SIGN_PKCS12=${LAUNCHER_SIGN_PKCS12}
            -DLAUNCHER_SIGN_PASSWORD_FILE=${LAUNCHER_SIGN_PASSWORD_FILE})
    endif()
    add_test(NAME package_windows_reproducible
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_windows_reproducible.sh
            --source-dir ${PROJECT_SOURCE_DIR}
            --build-dir ${CMAKE_CURRENT_BINARY_DIR}/package_windows_reproducible/second/tree
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/package_windows_reproducible
            --version ${PROJECT_VERSION}
            --same-as ${CMAKE_CURRENT_BINARY_DIR}/package_windows/out
            ${reproducible_settings})
    set_tests_properties(package_windows PROPERTIES FIXTURES_SETUP windows_packages)
    set_tests_properties(package_windows_reproducible PROPERTIES
        LABELS package TIMEOUT 600 FIXTURES_REQUIRED windows_packages)
endif()
