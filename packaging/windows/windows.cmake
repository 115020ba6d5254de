# The Windows release, cross-built with mingw-w64 (cmake/mingw-w64-x86_64.cmake)
# against the SDK of tools/windows-sdk.sh:
#   - the executable carries the launcher's icon and a version resource, and
#     an application manifest whose process code page is UTF-8 (its log is
#     the Linux build's bytes, see launcher_windows_utf8_log);
#   - `cmake --install` lays out one folder: orlenna-launcher.exe, every DLL
#     it and its Qt plugins load (found from their PE imports, not listed by
#     hand), platforms/qwindows.dll and styles/qwindowsvistastyle.dll;
#   - cpack makes orlenna-launcher-<version>-win64.zip (that folder) and
#     orlenna-launcher-<version>-win64.exe, an NSIS installer with a
#     Start-menu entry and an uninstaller listed among the installed programs,
#     neither of which touches a launcher that is running (installer.nsh);
#   - the folder also holds THIRD-PARTY-NOTICES.txt, the notices and licence
#     texts of what the DLLs and the executable hold of others' work, made
#     at install time from the sources the SDK was built from
#     (third_party.py), which also writes third-party/components.json into
#     the build tree; the installer shows where it is and puts it in the
#     Start menu;
#   - beside the packages, cpack writes the source archive
#     orlenna-launcher-<version>-win64-source.tar.gz (source_archive.py);
#   - with LAUNCHER_SIGN_PKCS12 set, the installed executable and the
#     installer are signed with osslsigncode.

set(launcher_product_name "Orlenna Games Launcher")

# --- icon and version resource ---
# The icon is made from the same artwork as the Linux icons. icotool keeps the
# 256-pixel image as PNG, as Windows expects for that size.
find_program(LAUNCHER_ICOTOOL icotool REQUIRED)
set(icon_dir ${PROJECT_SOURCE_DIR}/packaging/icons)
set(icon_pngs)
foreach(size IN ITEMS 16 32 48 64 128)
    list(APPEND icon_pngs ${icon_dir}/orlenna-launcher-${size}.png)
endforeach()
set(LAUNCHER_ICO ${CMAKE_CURRENT_BINARY_DIR}/orlenna-launcher.ico)
execute_process(
    COMMAND ${LAUNCHER_ICOTOOL} -c -o ${LAUNCHER_ICO} ${icon_pngs}
            -r ${icon_dir}/orlenna-launcher-256.png
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "icotool could not make ${LAUNCHER_ICO}: ${result}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${icon_pngs} ${icon_dir}/orlenna-launcher-256.png)
configure_file(${CMAKE_CURRENT_LIST_DIR}/orlenna-launcher.rc.in orlenna-launcher.rc @ONLY)
target_sources(orlenna-launcher PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/orlenna-launcher.rc)
launcher_windows_utf8_log(orlenna-launcher)

# --- the folder ---
install(TARGETS orlenna-launcher RUNTIME DESTINATION .)
# Qt loads its plugins at run time, so they are no PE imports of the
# executable: they are named here, their imports are followed below.
set(launcher_plugins)
foreach(plugin IN ITEMS platforms/QWindowsIntegrationPlugin styles/QWindowsVistaStylePlugin)
    get_filename_component(folder ${plugin} DIRECTORY)
    get_filename_component(target ${plugin} NAME)
    install(IMPORTED_RUNTIME_ARTIFACTS Qt6::${target}
        LIBRARY DESTINATION ${folder} RUNTIME DESTINATION ${folder})
    get_target_property(location Qt6::${target} IMPORTED_LOCATION_RELEASE)
    get_filename_component(name ${location} NAME)
    list(APPEND launcher_plugins ${folder}/${name})
endforeach()

# The DLLs are found from the PE imports of the executable and the plugins,
# in the SDK and the mingw-w64 run-time; what resolves to Wine's builds of
# the Windows system DLLs is part of Windows and is not shipped.
set(LAUNCHER_WINDOWS_SYSTEM_DLLS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH
    "Folder of Windows system DLLs (Wine's) that stand for the system when deploying")
launcher_windows_dll_dirs(launcher_dll_dirs)
find_program(LAUNCHER_PYTHON3 python3 REQUIRED)
set(LAUNCHER_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third-party)
set(launcher_source_archive ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64-source.tar.gz)
set(runtime_dir_options)
foreach(dir IN LISTS launcher_dll_dirs)
    list(APPEND runtime_dir_options --runtime-dir ${dir})
endforeach()
install(CODE "
    include([==[${CMAKE_CURRENT_LIST_DIR}/deploy.cmake]==])
    set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(binaries \"\${prefix}/orlenna-launcher.exe\")
    foreach(plugin ${launcher_plugins})
        list(APPEND binaries \"\${prefix}/\${plugin}\")
    endforeach()
    launcher_deploy_runtime(DESTINATION \"\${prefix}\" BINARIES \${binaries}
        DIRECTORIES [==[${launcher_dll_dirs}]==]
        SYSTEM_DIRECTORY [==[${LAUNCHER_WINDOWS_SYSTEM_DLLS}]==]
        OBJDUMP [==[${CMAKE_OBJDUMP}]==]
        STRIP [==[${CMAKE_STRIP}]==]
        WORK_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    # Once the folder is complete: its notices, and the list of components
    # of each file for the bill of materials. A file of the folder that no
    # component accounts for stops the install.
    execute_process(COMMAND [==[${LAUNCHER_PYTHON3}]==]
            [==[${CMAKE_CURRENT_LIST_DIR}/third_party.py]==]
            --folder \"\${prefix}\" --own orlenna-launcher.exe
            --sdk [==[${LAUNCHER_WINDOWS_SDK}]==] ${runtime_dir_options}
            --components [==[${LAUNCHER_THIRD_PARTY_DIR}/components.json]==]
            --product [==[${launcher_product_name}]==] --version ${PROJECT_VERSION}
            --source-archive ${launcher_source_archive}
        COMMAND_ERROR_IS_FATAL ANY)
")

# --- signing ---
set(LAUNCHER_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file with the code-signing certificate and key (empty: no signing)")
set(LAUNCHER_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File whose first line is the password of LAUNCHER_SIGN_PKCS12")
if(LAUNCHER_SIGN_PKCS12)
    find_program(LAUNCHER_OSSLSIGNCODE osslsigncode REQUIRED)
    if(NOT EXISTS "${LAUNCHER_SIGN_PKCS12}" OR NOT EXISTS "${LAUNCHER_SIGN_PASSWORD_FILE}")
        message(FATAL_ERROR "LAUNCHER_SIGN_PKCS12 and LAUNCHER_SIGN_PASSWORD_FILE must name "
                            "existing files")
    endif()
    message(STATUS "Signing the executable and the installer with ${LAUNCHER_SIGN_PKCS12}")
    set(signing_script ${CMAKE_CURRENT_BINARY_DIR}/signing.cmake)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/signing.cmake.in ${signing_script} @ONLY)
    # The installed copy is signed, so the zip and the installer carry it.
    install(CODE "include([==[${signing_script}]==])
        launcher_sign(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/orlenna-launcher.exe\")")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/sign-packages.cmake.in sign-packages.cmake @ONLY)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/sign-packages.cmake)
else()
    message(STATUS "LAUNCHER_SIGN_PKCS12 is not set: the executable and the installer "
                   "will be unsigned")
endif()

# --- packages ---
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${launcher_product_name}")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${launcher_product_name}")
set(CPACK_PACKAGE_EXECUTABLES orlenna-launcher "${launcher_product_name}")
# The executable is at the top of the folder, where the shortcut must point
# (CPack looks in bin\ by default).
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
# The installer's licence page shows the same terms as the Debian copyright
# file, without its machine-readable header.
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/copyright copyright)
string(REGEX REPLACE "^.*\nLicense: [^\n]*\n" "" license "${copyright}")
string(REGEX REPLACE "(^|\n) \\.?" "\\1" license "${license}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/license.txt "Copyright 2026 Orlenna Games\n\n${license}
The launcher comes with software of others (Qt, curl, the GCC and mingw-w64
run-times), used under their own licences. Their notices and licence texts are
in THIRD-PARTY-NOTICES.txt in the installation folder, which the Start menu
also shows as \"${launcher_product_name} third-party notices\". The source
they were built from is published beside this installer as
${launcher_source_archive}.\n")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/license.txt)
set(CPACK_NSIS_PACKAGE_NAME "${launcher_product_name}")
set(CPACK_NSIS_DISPLAY_NAME "${launcher_product_name}")
set(CPACK_NSIS_PUBLISHER "${CPACK_PACKAGE_VENDOR}")
set(CPACK_NSIS_MUI_ICON ${LAUNCHER_ICO})
set(CPACK_NSIS_MUI_UNIICON ${LAUNCHER_ICO})
set(CPACK_NSIS_INSTALLED_ICON_NAME orlenna-launcher.exe)
# A 64-bit installer: it installs to the 64-bit Program Files and writes
# the 64-bit registry view, where Windows lists installed programs.
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The installer records no file times (NSIS's File and ReserveFile keep each
# file's modification time unless told not to): the files cpack has just
# written would carry the time of the build, and installed files get the
# time they are installed. The zip's entries carry SOURCE_DATE_EPOCH.
#
# CPack's uninstaller removes Software\<vendor>\<product>, which holds the
# install folder and Start-menu folder, but leaves Software\<vendor> behind:
# once it has succeeded, that goes too unless another of the vendor's
# programs still has a key there. (CPack has no hook after its uninstall
# section, and a callback function may stand anywhere in the script.) The
# text passes through CPackConfig.cmake, hence NSIS's single quotes and the
# doubled backslash.
#
# A launcher that is running stops both the installer and the uninstaller
# before they change anything, and the uninstaller removes the Apps entry
# only once the files are gone (installer.nsh). An update uninstalls the
# installed version itself, after that check, instead of CPack's
# CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL, which runs it before the check
# and goes on when it fails. A file that cannot be written stops the install
# (AllowSkipFiles off) rather than being skipped in silence. An update goes
# into the folder of the installed version unless /D names another.
set(CPACK_NSIS_DEFINES "Target amd64-unicode
SetDateSave off
AllowSkipFiles off
InstallDirRegKey HKLM 'Software\\\\${CPACK_PACKAGE_VENDOR}\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}' ''
!define LAUNCHER_PRODUCT '${launcher_product_name}'
!define LAUNCHER_REGISTRY_KEY '${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}'
!include '${CMAKE_CURRENT_LIST_DIR}/installer.nsh'
Function un.onUninstSuccess
  DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'
FunctionEnd")
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "!insertmacro LauncherBeforeInstall")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!insertmacro LauncherBeforeUninstall")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/installed-files.cmake)
# The notices in the Start menu beside the launcher; CPack's uninstaller
# removes the link with the rest.
set(CPACK_NSIS_MENU_LINKS THIRD-PARTY-NOTICES.txt "${launcher_product_name} third-party notices")

# --- the source archive, beside the packages ---
set(CPACK_LAUNCHER_SOURCE_ARCHIVE ${launcher_source_archive})
set(CPACK_LAUNCHER_PYTHON ${LAUNCHER_PYTHON3})
set(CPACK_LAUNCHER_WINDOWS_SDK ${LAUNCHER_WINDOWS_SDK})
set(CPACK_LAUNCHER_THIRD_PARTY_DIR ${LAUNCHER_THIRD_PARTY_DIR})
set(CPACK_LAUNCHER_PRODUCT "${launcher_product_name}")
list(APPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/source-archive.cmake)
