# The test programs of the Windows cross-build run under Wine, through
# wine-run.sh: a Wine prefix of the build tree's own, and the SDK's and
# mingw-w64's DLLs found through WINEPATH.
find_program(LAUNCHER_WINE wine REQUIRED)
set(LAUNCHER_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
launcher_windows_dll_dirs(dll_dirs)
set(wine_dirs)
foreach(dir IN LISTS dll_dirs)
    launcher_wine_path(wine_dir ${dir})
    string(REPLACE "/" "\\" wine_dir "${wine_dir}")
    list(APPEND wine_dirs "${wine_dir}")
endforeach()
# Windows separates the folders of a search path with semicolons, as CMake
# separates list items.
set(LAUNCHER_WINEPATH "${wine_dirs}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in wine-run.sh @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_BINARY_DIR}/wine-run.sh)
