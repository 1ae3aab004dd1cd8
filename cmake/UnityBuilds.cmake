# Our libraries, test programs and tools compile their files a few at a time, as one translation
# unit per batch: a file spends much of its compile loading the precompiled JUCE headers (about
# 2 s with GCC, even for a file of one function) and emitting the templates and inline functions
# every other file also emits, and a batch does both once. Nothing computes differently: there
# is no fast-math, and renders, saved states and snapshots stay byte-identical either way.
option(KX3_UNITY_BUILD "Compile our libraries, test programs and tools in batches of files" ON)
set(KX3_UNITY_BATCH_SIZE 4 CACHE STRING "Files per batch (0: all files of a target in one)")

# kx3_unity_build(<target>)
function(kx3_unity_build target)
    if(KX3_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KX3_UNITY_BATCH_SIZE})
        # A test's class derives from its file's fixture in an unnamed namespace; GCC warns about
        # that only when the file is included, as a batch includes it.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()
