#pragma once
// The hot loops are compiled twice, for the baseline x86-64 instruction set
// and for AVX2, and the loader picks the one the processor runs. Neither
// version fuses or reorders arithmetic, so both give the same floats.
//
// Not under ThreadSanitizer: the loader runs the chooser before the sanitizer
// has started, and the instrumented chooser crashes.

#if defined(__SANITIZE_THREAD__)
#define VAD_DSP_SINGLE_VERSION
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VAD_DSP_SINGLE_VERSION
#endif
#endif

#if defined(__x86_64__) && !defined(VAD_DSP_SINGLE_VERSION) && \
    (defined(__clang__) ? __clang_major__ >= 14 : __GNUC__ >= 6)
#define VAD_DSP_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VAD_DSP_CLONES
#endif
