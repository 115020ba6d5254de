# cmake -DLAUNCHER_STATUS_HOST=<value> -P describe.cmake
# Prints the package description that a build for that host gets.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/LauncherPackageDescription.cmake)
launcher_package_description(description "${LAUNCHER_STATUS_HOST}")
message(STATUS "description: ${description}")
