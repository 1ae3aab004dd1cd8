# JUCE's module headers are most of what the compiler reads for a file of ours: one that includes
# the processor's header spends some 20 s of a 25 s compile on them. They are compiled once per
# group of targets built with the same flags and definitions, as a precompiled header that every
# file of the group starts from: the layers above the engine share one, the test programs above
# the engine another. A precompiled header costs about as much as two files, so one per target
# would cost more than it saves.
option(KX3_PRECOMPILE_HEADERS "Compile JUCE's and GoogleTest's headers once per group of targets" ON)

# What a file above the engine includes: the processor's modules bring juce_gui_basics and
# juce_audio_basics along.
set(KX3_JUCE_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_dsp/juce_dsp.h>)

# kx3_precompile_headers(<target> HEADERS <headers...>)
#     <target> compiles its own precompiled header from <headers>.
# kx3_precompile_headers(<target> LIKE <other target>)
#     <target> uses <other target>'s, which must be compiled with the same flags and definitions
#     (clang refuses a precompiled header made with others).
function(kx3_precompile_headers target)
    cmake_parse_arguments(ARG "" "LIKE" "HEADERS" ${ARGN})

    if(NOT KX3_PRECOMPILE_HEADERS)
        return()
    endif()

    if(ARG_LIKE)
        target_precompile_headers(${target} REUSE_FROM ${ARG_LIKE})
    else()
        target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
    endif()
endfunction()
