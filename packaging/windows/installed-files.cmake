# Run by cpack once the files are staged (CPACK_PRE_BUILD_SCRIPTS): writes
# the list of the staged files and folders as NSIS macros, beside the staging
# folder, for installer.nsh. The installer checks these files before it
# touches an install, and the uninstaller removes exactly these. Sorted, so
# that the installer is the same whatever order the file system lists them in.
if(NOT CPACK_GENERATOR STREQUAL "NSIS")
    return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
    "${CPACK_TEMPORARY_DIRECTORY}/*")
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
    "${CPACK_TEMPORARY_DIRECTORY}/*")
set(folders ${entries})
if(files)
    list(REMOVE_ITEM folders ${files})
endif()
list(SORT files)
# Deepest first, so that a folder is empty when its turn comes.
list(SORT folders ORDER DESCENDING)

set(text "; Made by installed-files.cmake from the staged files.\n")
foreach(kind IN ITEMS files folders)
    string(APPEND text "!macro LauncherInstalled_${kind} apply\n")
    foreach(path IN LISTS ${kind})
        string(REPLACE "/" "\\" path "${path}")
        string(APPEND text "  !insertmacro \${apply} \"${path}\"\n")
    endforeach()
    string(APPEND text "!macroend\n")
endforeach()
file(WRITE "${CPACK_TEMPORARY_DIRECTORY}-files.nsh" "${text}")
