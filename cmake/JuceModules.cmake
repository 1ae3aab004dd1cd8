# JUCE's modules as static libraries, one per layer's needs.
#
# JUCE's module targets are INTERFACE libraries: every target that links one compiles the module's
# sources itself, so a plug-in made of several libraries would build (and define) the same JUCE
# code several times. Here each module is compiled once, in the library of the lowest layer that
# needs it; the libraries above link that library and take only the module's headers, definitions
# and system libraries.

# The settings every module and every file of ours is compiled with.
add_library(kx3_juce_settings INTERFACE)
target_compile_definitions(kx3_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_MP3AUDIOFORMAT=1)   # kx3-render reads MP3 with JUCE's own decoder
target_link_libraries(kx3_juce_settings INTERFACE
    juce::juce_recommended_config_flags
    kx3_system_codecs)   # Debian's juce_audio_formats uses the system codecs

# The plug-in's identity (name, codes, formats) as juce_add_plugin defines it for the shared code.
# The modules and the layers' own files are compiled with it, as they would be inside the plug-in
# target; the programs that link them (tools, tests) are not, since only the wrappers may see it.
add_library(kx3_plugin_identity INTERFACE)
target_compile_definitions(kx3_plugin_identity INTERFACE
    "$<FILTER:$<TARGET_PROPERTY:KX3,COMPILE_DEFINITIONS>,INCLUDE,^(JucePlugin_|JUCE_SHARED_CODE|JUCE_STANDALONE_APPLICATION)>")

# Properties every library of the plug-in shares: they end up inside the VST3 and LV2 modules,
# which export nothing but their entry points.
function(kx3_set_library_properties target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# kx3_add_juce_modules(<name> MODULES <juce modules...> [LINKS <lower module libraries...>])
function(kx3_add_juce_modules name)
    cmake_parse_arguments(ARG "" "" "MODULES;LINKS" ${ARGN})
    get_property(all_modules GLOBAL PROPERTY _juce_module_names)

    add_library(${name} STATIC)
    kx3_set_library_properties(${name})
    target_link_libraries(${name} PUBLIC kx3_juce_settings ${ARG_LINKS} PRIVATE kx3_plugin_identity)

    # UndefinedBehaviorSanitizer checks our code. In JUCE's it would stop the tests at faults that
    # are not ours to mend (its FLAC reader shifts negative samples left), and it takes a third
    # of the sanitizer build's time for the modules; they keep AddressSanitizer.
    if(KX3_SANITIZE MATCHES "undefined")
        target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
    endif()

    foreach(module IN LISTS ARG_MODULES)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        target_sources(${name} PRIVATE ${sources})

        foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_FEATURES)
            get_target_property(values ${module} INTERFACE_${property})
            if(values)
                set_property(TARGET ${name} APPEND PROPERTY ${property} ${values})
                set_property(TARGET ${name} APPEND PROPERTY INTERFACE_${property} ${values})
            endif()
        endforeach()

        # A module's own dependencies are modules, compiled here or below; everything else it
        # links (system libraries, header-only SDK targets) passes on.
        get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^juce::" "" bare "${link}")
            if(NOT bare IN_LIST all_modules)
                target_link_libraries(${name} PUBLIC ${link})
            endif()
        endforeach()
    endforeach()
endfunction()

# The engine's: text, files, threads, audio buffers.
kx3_add_juce_modules(kx3_juce_core
    MODULES juce_core juce_audio_basics)

# The processor's and the editor's: parameters and plug-in processors (which bring the GUI), the
# equaliser's filters, audio files.
kx3_add_juce_modules(kx3_juce_processors
    MODULES juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
            juce_audio_formats juce_dsp juce_audio_processors
    LINKS kx3_juce_core)
# What the state fuzzer reaches of JUCE: strings, XML and base64 (juce_core), value trees and the
# parameter tree.
kx3_cover_for_fuzzing(TARGETS kx3_juce_core)
foreach(module juce_data_structures juce_audio_processors)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    kx3_cover_for_fuzzing(SOURCES ${sources})
endforeach()

# Debian's juce_graphics decodes images with the system's libpng and libjpeg, which JUCE links to
# its own executable and plug-in targets rather than to the module.
target_link_libraries(kx3_juce_processors PUBLIC kx3_system_images)

# The Standalone's: audio devices and their settings window.
kx3_add_juce_modules(kx3_juce_devices
    MODULES juce_audio_devices juce_audio_utils
    LINKS kx3_juce_processors)
