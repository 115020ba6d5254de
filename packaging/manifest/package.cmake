# The Debian package of orlenna-manifest, apart from the player's package.
#
# Everything the tool's package holds is installed as the component
# "orlenna-manifest", marked EXCLUDE_FROM_ALL: a plain `cmake --install` and
# the player's package (cpack's monolithic install of everything else) never
# see it, and `cmake --install <tree> --component orlenna-manifest` installs
# the tool alone. The package is made by a CPack configuration of its own,
# CPackManifestConfig.cmake in the top of the build tree, which installs only
# that component; the target `package-manifest` runs cpack with it and leaves
# orlenna-manifest_<version>_<arch>.deb in the top of the build tree. The
# player's package and its `package` target stay as they were (see
# docs/packaging.md).
#
# Included by studio/CMakeLists.txt once the orlenna-manifest target exists.

include(GNUInstallDirs)
include(LauncherStatusHost)

set(manifest_component orlenna-manifest)
set(manifest_packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(manifest_build_dir ${CMAKE_CURRENT_BINARY_DIR}/package)

# The binary links only system libraries; drop the $ORIGIN search path that
# qt_standard_project_setup() gives installed executables.
set_target_properties(orlenna-manifest PROPERTIES INSTALL_RPATH "")
install(TARGETS orlenna-manifest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT ${manifest_component} EXCLUDE_FROM_ALL)

include(LauncherGzip)

# The manual page names the address `check` reads by default, the one of the
# status check the tool is built against.
get_target_property(manifest_host launcher_status LAUNCHER_STATUS_HOST)
configure_file(${manifest_packaging_dir}/orlenna-manifest.1.in
    ${manifest_build_dir}/orlenna-manifest.1 @ONLY)
launcher_gzip(${manifest_build_dir}/orlenna-manifest.1 ${manifest_build_dir}/orlenna-manifest.1.gz)
install(FILES ${manifest_build_dir}/orlenna-manifest.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT ${manifest_component} EXCLUDE_FROM_ALL)

# Where Prometheus watches: the service and timer template that checks a
# host every minute for node_exporter's textfile collector, the user it runs
# as (made by the postinst), and the example alert rules.
install(FILES ${manifest_packaging_dir}/systemd/orlenna-manifest@.service
    ${manifest_packaging_dir}/systemd/orlenna-manifest@.timer
    DESTINATION lib/systemd/system
    COMPONENT ${manifest_component} EXCLUDE_FROM_ALL)
install(FILES ${manifest_packaging_dir}/systemd/orlenna-manifest.sysusers
    DESTINATION lib/sysusers.d RENAME orlenna-manifest.conf
    COMPONENT ${manifest_component} EXCLUDE_FROM_ALL)
install(FILES ${manifest_packaging_dir}/prometheus/orlenna-manifest.rules.yml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orlenna-manifest/examples
    COMPONENT ${manifest_component} EXCLUDE_FROM_ALL)

configure_file(${manifest_packaging_dir}/changelog ${manifest_build_dir}/changelog COPYONLY)
launcher_gzip(${manifest_build_dir}/changelog ${manifest_build_dir}/changelog.gz)

# The copyright file: the studio's paragraphs, then the notices of nlohmann's
# JSON library, which is header-only and compiled into the tool. They are
# read at build time from the copyright file of the Debian package that holds
# its headers (copyright.py), never kept by hand.
find_program(LAUNCHER_PYTHON3 python3)
if(NOT LAUNCHER_PYTHON3)
    message(FATAL_ERROR "python3 writes the copyright file of the orlenna-manifest package and "
        "was not found (the 'package' group of tools/setup.sh installs it)")
endif()
get_target_property(manifest_json_include nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
list(GET manifest_json_include 0 manifest_json_include)
set(manifest_json_header ${manifest_json_include}/nlohmann/json.hpp)
execute_process(COMMAND dpkg-query -S ${manifest_json_header}
    OUTPUT_VARIABLE manifest_json_owner RESULT_VARIABLE manifest_json_result
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT manifest_json_result EQUAL 0 OR NOT manifest_json_owner MATCHES "^([^:, ]+)(:[^:]+)?: ")
    message(FATAL_ERROR "No Debian package holds ${manifest_json_header}, so the notices of "
        "nlohmann's JSON library, which the tool compiles in, cannot be read: install "
        "nlohmann-json3-dev (tools/setup.sh)")
endif()
set(manifest_json_package ${CMAKE_MATCH_1})
execute_process(COMMAND dpkg-query -W -f=\${Version} ${manifest_json_package}
    OUTPUT_VARIABLE manifest_json_package_version RESULT_VARIABLE manifest_json_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
set(manifest_json_copyright /usr/share/doc/${manifest_json_package}/copyright)
if(NOT manifest_json_result EQUAL 0 OR NOT EXISTS ${manifest_json_copyright})
    message(FATAL_ERROR "The package ${manifest_json_package} has no ${manifest_json_copyright}, "
        "whose notices of nlohmann's JSON library go into the tool's copyright file")
endif()
add_custom_command(OUTPUT ${manifest_build_dir}/copyright
    COMMAND ${LAUNCHER_PYTHON3} ${manifest_packaging_dir}/copyright.py
        --own ${manifest_packaging_dir}/copyright
        --copyright ${manifest_json_copyright}
        --include-dir ${manifest_json_include} --top nlohmann
        --name "nlohmann's JSON library" --version ${nlohmann_json_VERSION}
        --package "Debian's ${manifest_json_package} ${manifest_json_package_version}"
        --binary orlenna-manifest
        --output ${manifest_build_dir}/copyright
    DEPENDS ${manifest_packaging_dir}/copyright.py ${PROJECT_SOURCE_DIR}/packaging/windows/third_party.py
        ${manifest_packaging_dir}/copyright ${manifest_json_copyright}
    COMMENT "Writing the copyright file of the orlenna-manifest package"
    VERBATIM)
add_custom_target(orlenna-manifest-copyright ALL DEPENDS ${manifest_build_dir}/copyright)
# Built with the tool itself, so that a tree that builds only the tool (as
# ./run.sh and a build of single targets do) can still install its component.
add_dependencies(orlenna-manifest orlenna-manifest-copyright)
install(FILES ${manifest_build_dir}/copyright ${manifest_build_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orlenna-manifest
    COMPONENT ${manifest_component} EXCLUDE_FROM_ALL)

# The package's CPack settings. CPack's own module writes one configuration
# per build tree (the player's, packaging/CMakeLists.txt); this one is
# written here, each value quoted for CMake, with what cpack needs to install
# one component of this tree and build a Debian package of it.
set(manifest_version ${PROJECT_VERSION})
launcher_placeholder_host(manifest_placeholder "${manifest_host}")
if(manifest_placeholder)
    # As the player's package: a build whose default address never resolves
    # sorts below the same release built for a studio's host.
    string(APPEND manifest_version "~placeholder")
endif()
set(manifest_description
    "orlenna-manifest checks the status manifest that the launcher of Orlenna\n"
    "Games reads, and the HTTPS host that serves it, as players' launchers see\n"
    "them, with the launcher's own code, and names each fault with its fix.\n"
    "Its check command is a monitoring plugin for Nagios and its relatives: a\n"
    "status line with performance data, long output and the plugins' exit\n"
    "codes. With --metrics it writes the check's figures for Prometheus, and\n"
    "its systemd timer runs it every minute for node_exporter's textfile\n"
    "collector. Its write command sets the version in the manifest.\n")
if(manifest_placeholder)
    list(APPEND manifest_description
        "Without a URL, check reads the placeholder host ${manifest_host},\n"
        "which never resolves. A studio builds its own package with\n"
        "LAUNCHER_STATUS_HOST set to its host.")
else()
    list(APPEND manifest_description
        "Without a URL, check reads the status manifest of the host\n"
        "${manifest_host}.")
endif()
string(CONCAT manifest_description ${manifest_description})

# The player's package defines this setting too (packaging/CMakeLists.txt,
# configured after this file): whichever comes first creates it, and both
# packages carry the same Maintainer field.
set(LAUNCHER_PACKAGE_MAINTAINER "Orlenna Games <packages@orlenna.example>" CACHE STRING
    "Maintainer field of the Debian package (Name <address>)")

set(manifest_cpack_settings "")
function(manifest_cpack_set name)
    string(REGEX REPLACE "([\\\$\"])" "\\\\\\1" value "${ARGN}")
    string(APPEND manifest_cpack_settings "set(${name} \"${value}\")\n")
    set(manifest_cpack_settings "${manifest_cpack_settings}" PARENT_SCOPE)
endfunction()
manifest_cpack_set(CPACK_GENERATOR DEB)
manifest_cpack_set(CPACK_CMAKE_GENERATOR "${CMAKE_GENERATOR}")
manifest_cpack_set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${CMAKE_PROJECT_NAME};${manifest_component};/")
manifest_cpack_set(CPACK_PACKAGE_NAME orlenna-manifest)
manifest_cpack_set(CPACK_PACKAGE_VENDOR "Orlenna Games")
manifest_cpack_set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
manifest_cpack_set(CPACK_PACKAGE_FILE_NAME orlenna-manifest-${PROJECT_VERSION}-Linux)
manifest_cpack_set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "monitoring plugin for the status manifest of the Orlenna Games launcher")
manifest_cpack_set(CPACK_SYSTEM_NAME Linux)
manifest_cpack_set(CPACK_TOPLEVEL_TAG Linux)
manifest_cpack_set(CPACK_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
manifest_cpack_set(CPACK_SET_DESTDIR OFF)
manifest_cpack_set(CPACK_THREADS 1)
manifest_cpack_set(CPACK_STRIP_FILES ON)
manifest_cpack_set(CPACK_READELF_EXECUTABLE "${CMAKE_READELF}")
manifest_cpack_set(CPACK_OBJCOPY_EXECUTABLE "${CMAKE_OBJCOPY}")
manifest_cpack_set(CPACK_OBJDUMP_EXECUTABLE "${CMAKE_OBJDUMP}")
manifest_cpack_set(CPACK_MODULE_PATH "${CMAKE_MODULE_PATH}")
# Time stamps from the sources, as in the player's package.
manifest_cpack_set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/source_date_epoch.cmake)
manifest_cpack_set(CPACK_LAUNCHER_SOURCE_DIR ${PROJECT_SOURCE_DIR})
manifest_cpack_set(CPACK_LAUNCHER_STATUS_HOST "${manifest_host}")
manifest_cpack_set(CPACK_LAUNCHER_NOTICE_OF orlenna-manifest)
manifest_cpack_set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/notice.cmake)
manifest_cpack_set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
manifest_cpack_set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
manifest_cpack_set(CPACK_DEBIAN_PACKAGE_VERSION "${manifest_version}")
manifest_cpack_set(CPACK_PACKAGE_DESCRIPTION "${manifest_description}")
manifest_cpack_set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${manifest_description}")
manifest_cpack_set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LAUNCHER_PACKAGE_MAINTAINER}")
# Monitoring plugins are in the section net.
manifest_cpack_set(CPACK_DEBIAN_PACKAGE_SECTION net)
manifest_cpack_set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
manifest_cpack_set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl verifies hosts against the system's CA bundle, which only
# ca-certificates installs (libcurl4 merely recommends it); cpack appends
# what dpkg-shlibdeps computes from the stripped binary.
manifest_cpack_set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
manifest_cpack_set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
manifest_cpack_set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${manifest_packaging_dir}/postinst;${manifest_packaging_dir}/postrm")
configure_file(${manifest_packaging_dir}/CPackConfig.cmake.in
    ${CMAKE_BINARY_DIR}/CPackManifestConfig.cmake @ONLY)

# cpack installs the component from the built tree into a scratch folder
# and packs it; it builds nothing itself, so the target builds the tool
# first.
add_custom_target(package-manifest
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackManifestConfig.cmake
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Building the orlenna-manifest Debian package"
    USES_TERMINAL VERBATIM)
add_dependencies(package-manifest orlenna-manifest orlenna-manifest-copyright)
