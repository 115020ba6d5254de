# cmake -DLAUNCHER_STATUS_HOST=<value> -P check_host.cmake
# Runs the configure-time check of the status host on one value.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/LauncherStatusHost.cmake)
launcher_check_host("${LAUNCHER_STATUS_HOST}")
message(STATUS "accepted: '${LAUNCHER_STATUS_HOST}'")
