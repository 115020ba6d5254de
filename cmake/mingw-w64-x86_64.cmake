# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads,
# which Qt needs). Used for the Windows SDK (tools/windows-sdk.sh) and for
# the launcher, which names that SDK with LAUNCHER_WINDOWS_SDK.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
# file(GET_RUNTIME_DEPENDENCIES) reads PE imports with this objdump.
set(CMAKE_OBJDUMP ${mingw_triplet}-objdump CACHE FILEPATH "objdump that reads PE files")

# Programs run on the build machine; libraries, headers and packages come
# only from the cross toolchain and the SDK, never from Linux.
set(LAUNCHER_WINDOWS_SDK "" CACHE PATH
    "Windows SDK (Qt, libcurl) that tools/windows-sdk.sh built; empty while building it")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LAUNCHER_WINDOWS_SDK)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${LAUNCHER_WINDOWS_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
