# cmake -DLAUNCHER_STATUS_HOST=<value> -P report_host.cmake
# Prints what configure says about the status host it builds in.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/LauncherStatusHost.cmake)
launcher_report_host("${LAUNCHER_STATUS_HOST}")
