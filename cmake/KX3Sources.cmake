# The plug-in's shared code: one static library (the JUCE plug-in target KX3) that the plug-in
# formats, the tools and the tests all link.

set(KX3_LV2_URI "https://norvane.com/plugins/kx3")

# The LV2 metadata writes both as IRIs, resolved against the bundle's own files: an empty one
# would name dsp.ttl itself and a bare address a file beside it, so the e-mail carries its scheme.
set(KX3_COMPANY_WEBSITE "https://norvane.com")
set(KX3_COMPANY_EMAIL "mailto:support@norvane.com")

# JUCE's shared code needs at least one format; without the plug-ins only the Standalone target
# exists, and it is left out of the default build.
if(KX3_BUILD_PLUGIN)
    set(KX3_FORMATS VST3 LV2 Standalone)
else()
    set(KX3_FORMATS Standalone)
endif()

juce_add_plugin(KX3
    PRODUCT_NAME "KX-3"
    PLUGIN_NAME "KX-3"
    COMPANY_NAME "Norvane"
    COMPANY_WEBSITE "${KX3_COMPANY_WEBSITE}"
    COMPANY_EMAIL "${KX3_COMPANY_EMAIL}"
    BUNDLE_ID "com.norvane.kx3"
    VERSION 1.0.2
    DESCRIPTION "Noise and resonance removal"
    PLUGIN_MANUFACTURER_CODE Norv
    PLUGIN_CODE KX03
    FORMATS ${KX3_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Restoration
    LV2URI "${KX3_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

if(NOT KX3_BUILD_PLUGIN)
    set_target_properties(KX3_Standalone PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

target_sources(KX3 PRIVATE
    source/engine/RealFft.cpp
    source/engine/SpectrumKernels.cpp
    source/engine/LookupTables.cpp
    source/engine/EngineTables.cpp
    source/engine/MaskingThreshold.cpp
    source/engine/TransientDetector.cpp
    source/engine/NoiseSuppressor.cpp
    source/engine/NoiseProfile.cpp
    source/engine/LearningHistory.cpp
    source/engine/NoiseLearner.cpp
    source/engine/ResonanceSuppressor.cpp
    source/engine/AnalysisSnapshot.cpp
    source/engine/SpectralEngine.cpp
    source/processor/ParameterLayout.cpp
    source/processor/Equaliser.cpp
    source/processor/BypassDelay.cpp
    source/processor/StatePersistence.cpp
    source/processor/PluginProcessor.cpp
    source/processor/ProcessorHarness.cpp
    source/editor/Fonts.cpp
    source/editor/LayerCache.cpp
    source/editor/HeaderComponent.cpp
    source/editor/BottomPanelBg.cpp
    source/editor/AnalyzerScaleComponent.cpp
    source/editor/LearnButtonComponent.cpp
    source/editor/NoiseMonitorButton.cpp
    source/displays/RadialGradientFill.cpp
    source/displays/ReductionKnob.cpp
    source/displays/EqResponse.cpp
    source/displays/PostSpectrumComponent.cpp
    source/displays/EQCurveComponent.cpp
    source/editor/PluginEditor.cpp)

# Nothing in the engine reads errno or the floating-point exception flags; without them the
# compiler vectorises the per-bin loops that take square roots or pick between results, instead
# of calling the library or branching once per bin. Neither option changes any computed value.
file(GLOB KX3_ENGINE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/source/engine/*.cpp)
set_source_files_properties(${KX3_ENGINE_SOURCES} PROPERTIES COMPILE_OPTIONS "-fno-math-errno;-fno-trapping-math")

# The editor's typefaces, embedded from the system's fonts-inter package at build time so that
# the plug-in draws the same letters on any machine and the repository carries no font files.
find_file(KX3_FONT_BOLD Inter-Bold.otf PATHS /usr/share/fonts/opentype/inter NO_DEFAULT_PATH)
find_file(KX3_FONT_REGULAR Inter-Regular.otf PATHS /usr/share/fonts/opentype/inter NO_DEFAULT_PATH)
if(NOT KX3_FONT_BOLD OR NOT KX3_FONT_REGULAR)
    message(FATAL_ERROR "Inter-Bold.otf and Inter-Regular.otf not found: install fonts-inter (scripts/setup.sh does)")
endif()
juce_add_binary_data(KX3Fonts
    HEADER_NAME KX3Fonts.h
    NAMESPACE KX3Fonts
    SOURCES ${KX3_FONT_BOLD} ${KX3_FONT_REGULAR})
set_target_properties(KX3Fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_include_directories(KX3 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/source)

# The engine's transforms: FFTW in single precision (libfftw3-dev), linked statically into every
# binary and kept out of the shared objects' exported symbols. Each plug-in then carries its own
# private copy, so two plug-ins built on FFTW in one host never share a planner, its global state
# or a version, whichever loads first. Debian's libfftw3f.a is position-independent, which a shared
# object needs.
find_library(KX3_FFTW3F_STATIC NAMES libfftw3f.a)
find_path(KX3_FFTW3_INCLUDE_DIR fftw3.h)
if(NOT KX3_FFTW3F_STATIC OR NOT KX3_FFTW3_INCLUDE_DIR)
    message(FATAL_ERROR "libfftw3f.a or fftw3.h not found: install libfftw3-dev (scripts/setup.sh does)")
endif()
add_library(kx3_fftw3f STATIC IMPORTED)
set_target_properties(kx3_fftw3f PROPERTIES
    IMPORTED_LOCATION ${KX3_FFTW3F_STATIC}
    INTERFACE_INCLUDE_DIRECTORIES ${KX3_FFTW3_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES m)
get_filename_component(KX3_FFTW3F_ARCHIVE ${KX3_FFTW3F_STATIC} NAME)
# Whatever links the shared code (the VST3 and LV2 modules above all) keeps FFTW's symbols local.
target_link_options(KX3 INTERFACE "LINKER:--exclude-libs,${KX3_FFTW3F_ARCHIVE}")

target_compile_definitions(KX3
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JucePlugin_LV2URI="${KX3_LV2_URI}")

target_link_libraries(KX3
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        KX3Fonts
        kx3_fftw3f
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        PkgConfig::KX3_CODECS)

# What tools and tests link: the shared code with its include paths and module definitions, but
# without the per-format definitions that only the wrappers may see.
add_library(kx3_shared INTERFACE)
target_link_libraries(kx3_shared INTERFACE KX3 PkgConfig::KX3_CODECS)
target_include_directories(kx3_shared INTERFACE
    $<TARGET_PROPERTY:KX3,INCLUDE_DIRECTORIES>)
target_compile_definitions(kx3_shared INTERFACE
    $<FILTER:$<TARGET_PROPERTY:KX3,COMPILE_DEFINITIONS>,EXCLUDE,JucePlugin_Build_|JUCE_SHARED_CODE>)

if(KX3_BUILD_TOOLS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tools/CMakeLists.txt)
    add_subdirectory(tools)
endif()

if(KX3_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tests)
endif()

if(KX3_BUILD_BENCH AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench/CMakeLists.txt)
    add_subdirectory(bench)
endif()
