# Run by cpack once a package is made (CPACK_POST_BUILD_SCRIPTS): writes the
# source archive beside the packages, with source_archive.py, which makes the
# same bytes again for the same sources and SOURCE_DATE_EPOCH (which cpack
# has set, source_date_epoch.cmake). The zip and the installer each run it;
# the second writes what the first did.
set(archive "${CPACK_PACKAGE_DIRECTORY}/${CPACK_LAUNCHER_SOURCE_ARCHIVE}")
execute_process(
    COMMAND "${CPACK_LAUNCHER_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/source_archive.py"
        --sdk "${CPACK_LAUNCHER_WINDOWS_SDK}"
        --source-dir "${CPACK_LAUNCHER_SOURCE_DIR}"
        --output "${archive}"
        --list "${CPACK_LAUNCHER_THIRD_PARTY_DIR}/source-files.txt"
        --product "${CPACK_LAUNCHER_PRODUCT}"
        --version "${CPACK_PACKAGE_VERSION}"
    COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "- source archive: ${archive} written")
