# Run by cpack once it has made (and signed) each package
# (CPACK_POST_BUILD_SCRIPTS): writes the package's bill of materials beside
# it, as <package>.cdx.json (sbom.py). cpack makes the packages in its
# scratch folder and then copies them to the output folder, which is where
# the bill of materials goes. A zip and a Debian package are read
# as they came out; an installer, which only NSIS unpacks, through the
# folder that cpack staged for it. On Windows the third-party components
# come from the SDK's list of what went into which shipped file.
if(NOT CPACK_LAUNCHER_PYTHON)
    message(FATAL_ERROR "python3 writes the packages' bills of materials and was not found "
        "when the tree was configured (the 'package' group of tools/setup.sh installs it)")
endif()
set(version ${CPACK_PACKAGE_VERSION})
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_VERSION)
    set(version ${CPACK_DEBIAN_PACKAGE_VERSION})
endif()
set(extra)
if(CPACK_GENERATOR STREQUAL "NSIS")
    list(APPEND extra --staged "${CPACK_TEMPORARY_DIRECTORY}")
endif()
if(CPACK_LAUNCHER_COMPONENTS)
    list(APPEND extra --components "${CPACK_LAUNCHER_COMPONENTS}")
endif()
set(output_dir "${CPACK_PACKAGE_DIRECTORY}")
if(CPACK_OUTPUT_FILE_PREFIX)
    set(output_dir "${CPACK_OUTPUT_FILE_PREFIX}")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${package}" NAME)
    execute_process(
        COMMAND "${CPACK_LAUNCHER_PYTHON}" "${CPACK_LAUNCHER_SOURCE_DIR}/packaging/sbom.py"
            --package "${package}" --output "${output_dir}/${name}.cdx.json"
            --name "${CPACK_PACKAGE_NAME}" --version "${version}"
            --supplier "${CPACK_PACKAGE_VENDOR}"
            --copyright-file "${CPACK_LAUNCHER_SOURCE_DIR}/packaging/debian/copyright"
            ${extra}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "No bill of materials for ${package}")
    endif()
endforeach()
