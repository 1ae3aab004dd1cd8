# What differs between the platforms KX-3 is built for, in one place; the rest of the project is
# the same for all of them.
#
#   kx3_system_codecs    the audio codecs Debian's juce_audio_formats takes from the system
#                        (FLAC, Ogg Vorbis), and zlib for juce_core
#   kx3_system_images    the image codecs Debian's juce_graphics takes from the system
#   KX3_FORMATS          the plug-in formats built (with KX3_BUILD_PLUGIN)
#   KX3_TEST_DISPLAY_SOURCE  the tests' window and screen helpers (tests/support)
#   KX3_NATIVE_ACCESSIBILITY_SOURCE  the tests' client of the system's accessibility API
#                        (tests/support), where JUCE has a bridge to one; empty elsewhere
#   KX3_PLATFORM_NAME    "linux" or "windows", as the cross-platform host tests name them
#   KX3_TESTS_PER_PROGRAM  CTest runs each GoogleTest program as one test instead of one test a
#                        case (tests/CMakeLists.txt)
#   KX3_SOUND_CHECK      whether tools/sound-check is built: it reads the C library's heap
#                        statistics (glibc's mallinfo2), which a developer compares on Linux
#   KX3_VST3_HOSTED_PATH what a host test opens, relative to the VST3 bundle: JUCE's VST3
#                        hosting resolves a bundle folder to its binary only on Linux and macOS
#   KX3_LINUX_STATIC_PREFIX  (option, Linux) the build for the Linux package that travels to
#                        other distributions: codecs and FFTW from static archives built from
#                        Debian's sources (scripts/windows-lib.sh, kx3_linux_dependencies),
#                        libstdc++ linked in, every symbol of an archive kept private
#
# Linux takes the codecs from Debian's packages through pkg-config. Windows is cross-compiled
# with MinGW-w64 (cmake/toolchains/x86_64-w64-mingw32.cmake); its codecs, FFTW, GoogleTest and
# Google Benchmark are static libraries that scripts/build-windows.sh built from Debian's
# sources into KX3_WINDOWS_PREFIX, and its programs run here under Wine.

add_library(kx3_system_codecs INTERFACE)
add_library(kx3_system_images INTERFACE)

# The Linux package that should load on any distribution of the last few years: the libraries
# whose sonames differ between distributions (FLAC 12 here, 8 on Ubuntu 22.04; libjpeg 62 or 8)
# are linked from static archives built from Debian's sources of the versions whose headers we
# compile against, and so is libstdc++ (GLIBCXX_3.4.30 is newer than many systems have). Every
# symbol from an archive stays local to the module or program (--exclude-libs), so a host that
# loaded its own libpng or libstdc++ neither uses ours nor lends us its. The unwinder stays in
# the system's libgcc_s.so.1, which every glibc system has: the static one calls
# _dl_find_object, which would raise the glibc needed from 2.34 to 2.35.
function(kx3_link_linux_portably prefix)
    foreach(archive libvorbisfile libvorbisenc libvorbis libogg libFLAC libpng16 libjpeg libz libfftw3f)
        if(NOT EXISTS ${prefix}/lib/${archive}.a)
            message(FATAL_ERROR "${prefix}/lib/${archive}.a not found: scripts/release.sh builds the "
                                "static libraries (kx3_linux_dependencies in scripts/windows-lib.sh)")
        endif()
    endforeach()
    set(lib ${prefix}/lib)
    target_link_libraries(kx3_system_codecs INTERFACE
        ${lib}/libvorbisfile.a ${lib}/libvorbisenc.a ${lib}/libvorbis.a ${lib}/libogg.a
        ${lib}/libFLAC.a ${lib}/libz.a m)
    # Debian's juce_core takes zlib from the system by its bare name.
    get_target_property(core_libraries juce_core INTERFACE_LINK_LIBRARIES)
    list(TRANSFORM core_libraries REPLACE "^z$" "${lib}/libz.a")
    set_target_properties(juce_core PROPERTIES INTERFACE_LINK_LIBRARIES "${core_libraries}")
    # JUCE links libpng and libjpeg to every target it makes through this target of its own.
    set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES
        INTERFACE_LINK_LIBRARIES "${lib}/libpng16.a;${lib}/libjpeg.a;${lib}/libz.a;m")
    set(KX3_FFTW3F_STATIC ${lib}/libfftw3f.a CACHE FILEPATH "" FORCE)
    # Relocations resolved at load time and then made read-only, as Debian's hardening asks.
    add_link_options(-static-libstdc++ LINKER:--exclude-libs,ALL LINKER:--as-needed
                     LINKER:-z,relro LINKER:-z,now)

    # What would need more than glibc 2.34: 2.35's new versions of hypot and hypotf, and
    # libstdc++'s std::random_device, which takes arc4random (2.36) when built against it.
    add_library(kx3_glibc_compat OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GlibcCompat.c)
    set_target_properties(kx3_glibc_compat PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(kx3_glibc_compat PRIVATE -fno-builtin)
    link_libraries(kx3_glibc_compat)
    add_link_options(LINKER:--wrap=hypot,--wrap=hypotf,--wrap=arc4random)
endfunction()

# The plug-in modules of the portable build export their format's entry points and nothing else:
# the instances of libstdc++'s templates in our own objects would otherwise be exported with
# default visibility, and a host could bind its calls to them or ours to its.
function(kx3_export_only_entry_points)
    if(NOT KX3_LINUX_STATIC_PREFIX)
        return()
    endif()
    foreach(format VST3 LV2)
        if(TARGET KX3_${format})
            string(TOLOWER ${format} map)
            set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports/${map}.map)
            target_link_options(KX3_${format} PRIVATE LINKER:--version-script=${map})
            set_property(TARGET KX3_${format} APPEND PROPERTY LINK_DEPENDS ${map})
        endif()
    endforeach()
endfunction()

if(WIN32)
    if(NOT MINGW)
        message(FATAL_ERROR "The Windows build is cross-compiled with MinGW-w64: use scripts/build-windows.sh")
    endif()

    # kx3_static_library(<target> <archive> [<dependencies...>])
    function(kx3_static_library target archive)
        find_library(KX3_${target}_ARCHIVE NAMES ${archive} NO_CACHE)
        if(NOT KX3_${target}_ARCHIVE)
            message(FATAL_ERROR "${archive} for Windows not found in ${CMAKE_FIND_ROOT_PATH}: "
                                "run scripts/build-windows.sh, which builds it")
        endif()
        add_library(${target} STATIC IMPORTED)
        set_target_properties(${target} PROPERTIES
            IMPORTED_LOCATION ${KX3_${target}_ARCHIVE}
            INTERFACE_LINK_LIBRARIES "${ARGN}")
    endfunction()

    kx3_static_library(kx3_win_zlib libz.a)
    kx3_static_library(kx3_win_ogg libogg.a)
    kx3_static_library(kx3_win_vorbis libvorbis.a kx3_win_ogg)
    kx3_static_library(kx3_win_vorbisenc libvorbisenc.a kx3_win_vorbis)
    kx3_static_library(kx3_win_vorbisfile libvorbisfile.a kx3_win_vorbis)
    kx3_static_library(kx3_win_flac libFLAC.a)
    kx3_static_library(kx3_win_png libpng16.a kx3_win_zlib)
    kx3_static_library(kx3_win_jpeg libjpeg.a)

    find_path(KX3_WINDOWS_INCLUDE_DIR FLAC/all.h)
    target_include_directories(kx3_system_codecs INTERFACE ${KX3_WINDOWS_INCLUDE_DIR})
    # FLAC's headers declare its functions as DLL imports unless told the library is static.
    target_compile_definitions(kx3_system_codecs INTERFACE FLAC__NO_DLL)
    target_link_libraries(kx3_system_codecs INTERFACE
        kx3_win_vorbisfile kx3_win_vorbisenc kx3_win_flac kx3_win_zlib)
    target_link_libraries(kx3_system_images INTERFACE kx3_win_png kx3_win_jpeg)

    # 64-bit Windows keeps the stack aligned to 16 bytes, and GCC cannot realign it for the
    # 32-byte moves with which it spills AVX registers in the engine's AVX2 loops
    # (engine/VectorDispatch.h): the assembler writes every aligned vector move as an unaligned
    # one, which costs nothing on processors that have AVX.
    add_compile_options(-Wa,-muse-unaligned-vector-move)

    # LV2 on Windows is rare among hosts, and JUCE's LV2 build runs a Windows program to write
    # the bundle's metadata, which a cross build cannot do without Wine.
    set(KX3_FORMATS VST3 Standalone)
    set(KX3_TEST_DISPLAY_SOURCE support/TestDisplayWindows.cpp)
    set(KX3_NATIVE_ACCESSIBILITY_SOURCE support/NativeAccessibilityWindows.cpp)
    set(KX3_PLATFORM_NAME windows)
    set(KX3_SOUND_CHECK OFF)
    set(KX3_VST3_HOSTED_PATH Contents/x86_64-win/KX-3.vst3)

    set(KX3_LINUX_BUILD_DIR "" CACHE PATH
        "A Linux Release build of this tree, whose programs the Windows tests compare with")

    if(CMAKE_CROSSCOMPILING)
        # CTest runs the test programs under Wine, in a prefix of the build folder's own.
        configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                       @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
        # A Windows program takes half a second to start under Wine, longer than most of our
        # cases run: each test program runs all its cases in one process.
        set(KX3_TESTS_PER_PROGRAM ON)
    endif()
else()
    set(KX3_LINUX_STATIC_PREFIX "" CACHE PATH
        "Link the codecs, FFTW and libstdc++ statically, from this prefix (the portable Linux package); empty: Debian's shared libraries")
    if(KX3_LINUX_STATIC_PREFIX)
        kx3_link_linux_portably(${KX3_LINUX_STATIC_PREFIX})
    else()
        find_package(PkgConfig REQUIRED)
        # Debian's juce_audio_formats uses the system codecs; every non-LTO link needs them.
        pkg_check_modules(KX3_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
        target_link_libraries(kx3_system_codecs INTERFACE PkgConfig::KX3_CODECS)
    endif()
    # Debian's juce_graphics decodes images with the system's libpng and libjpeg, which JUCE
    # links to its own executable and plug-in targets rather than to the module.
    target_link_libraries(kx3_system_images INTERFACE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

    set(KX3_FORMATS VST3 LV2 Standalone)
    set(KX3_TEST_DISPLAY_SOURCE support/BareXServer.cpp)
    # JUCE 7.0.5 has no bridge to Linux's accessibility (AT-SPI): the editor's tests read its
    # handlers through JUCE instead.
    set(KX3_NATIVE_ACCESSIBILITY_SOURCE "")
    set(KX3_PLATFORM_NAME linux)
    set(KX3_SOUND_CHECK ON)
    set(KX3_TESTS_PER_PROGRAM OFF)
    set(KX3_VST3_HOSTED_PATH "")
endif()
