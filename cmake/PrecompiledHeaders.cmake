# JUCE's module headers are most of what the compiler reads for a file of ours: one that includes
# the processor's header spends some 20 s of a 25 s compile on them, and there are some sixty such
# files in a build. Each target compiles the headers it shares once, as a precompiled header, and
# every file of the target starts from it.
option(KX3_PRECOMPILE_HEADERS "Compile JUCE's and GoogleTest's headers once per target" ON)

# What a file above the engine includes: the processor's modules bring juce_gui_basics and
# juce_audio_basics along.
set(KX3_JUCE_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_dsp/juce_dsp.h>)

# kx3_precompile_headers(<target> <headers...>)
function(kx3_precompile_headers target)
    if(KX3_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()
