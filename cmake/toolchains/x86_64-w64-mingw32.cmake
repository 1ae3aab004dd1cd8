# Cross-compiling for 64-bit Windows on Debian with MinGW-w64 (g++-mingw-w64-x86-64-posix).
#
# The -posix compilers are the ones with std::thread and std::mutex (through winpthreads).
# Everything is linked statically, so a binary imports only DLLs that every Windows has.
#
# KX3_WINDOWS_PREFIX (cache variable or environment) names where scripts/build-windows.sh
# installed the third-party libraries built for Windows from Debian's sources.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KX3_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KX3_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KX3_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KX3_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KX3_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KX3_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT KX3_WINDOWS_PREFIX AND DEFINED ENV{KX3_WINDOWS_PREFIX})
    set(KX3_WINDOWS_PREFIX "$ENV{KX3_WINDOWS_PREFIX}")
endif()
set(KX3_WINDOWS_PREFIX "${KX3_WINDOWS_PREFIX}" CACHE PATH
    "Where the third-party libraries built for Windows are installed")
# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KX3_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${KX3_MINGW_TRIPLE} ${KX3_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are searched in the Windows prefixes first, then on the build machine: JUCE's CMake
# package (and its juceaide, a program that runs here) is the build machine's, in the build
# machine's multiarch folder, which a cross build does not search by itself.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
if(NOT JUCE_DIR)
    file(GLOB KX3_HOST_JUCE_CONFIG /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake)
    if(KX3_HOST_JUCE_CONFIG)
        list(GET KX3_HOST_JUCE_CONFIG 0 KX3_HOST_JUCE_CONFIG)
        get_filename_component(JUCE_DIR ${KX3_HOST_JUCE_CONFIG} DIRECTORY CACHE)
    endif()
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
