#pragma once

/** Marks a function whose loops vectorise to be built twice, for the baseline x86-64 instruction
    set and for AVX2, with the processor's version chosen once when the library loads. AVX2 alone
    brings no fused multiply-add, so both versions compute every value identically; the wider one
    only does it in fewer instructions. Elsewhere, and in the sanitizer builds (which so test the
    baseline versions), the mark does nothing. */
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__) && ! defined(KX3_NO_VECTOR_CLONES)
 #define KX3_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define KX3_VECTOR_CLONES
#endif
