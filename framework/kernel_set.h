// The set of DSP kernels the instrument runs: the plain kernels, which every x86 processor the
// builds target runs (SSE2), or the wide ones (AVX2 and FMA) on processors that have them. The
// choice is made when the library loads, from the processor and the environment (QX_PLAIN_KERNELS
// keeps the plain set); kernels ask for it once per block. Both sets give the same sound: where a
// wide kernel's arithmetic differs at all, its module states the bound and its tests pin it.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

// Kernel bodies are written once, inlined into a plain and a wide entry point; the wide entry
// point is compiled for AVX2 and FMA and is called only when UseWideKernels() says so. Rare paths
// stay out of line, compiled for every processor.
#if defined(__GNUC__) || defined(__clang__)
#define QX_ALWAYS_INLINE inline __attribute__((always_inline))
#define QX_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#define QX_NOINLINE __attribute__((noinline))
#define QX_WIDE_KERNEL __attribute__((target("avx2,fma")))
#else
#define QX_ALWAYS_INLINE inline
#define QX_ALWAYS_INLINE_LAMBDA
#define QX_NOINLINE
#define QX_WIDE_KERNEL
#endif

// Between these two, every function of a unit is compiled for AVX2 and FMA: a wide unit opens it
// after its last include, so nothing it shares with plain units is built for the wide instructions.
#if defined(__clang__)
#define QX_WIDE_UNIT_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define QX_WIDE_UNIT_END _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define QX_WIDE_UNIT_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define QX_WIDE_UNIT_END _Pragma("GCC pop_options")
#else
#define QX_WIDE_UNIT_BEGIN
#define QX_WIDE_UNIT_END
#endif

// Name<T>, a plain kernel, and Name##Wide<T>, the wide one, from one body Body<T, kFused>(k, frames)
// (kFused: the body may fuse multiply-adds, see MulAdd).
#define QX_PLAIN_AND_WIDE_KERNELS(Name, Body, Kernel)                                               \
    template <int32_t T>                                                                            \
    void Name(Kernel& k, int32_t frames)                                                            \
    {                                                                                               \
        Body<T, false>(k, frames);                                                                  \
    }                                                                                               \
    template <int32_t T>                                                                            \
    QX_WIDE_KERNEL void Name##Wide(Kernel& k, int32_t frames)                                       \
    {                                                                                               \
        Body<T, true>(k, frames);                                                                   \
    }

namespace qx {

// a b + c: one rounding in a wide kernel (compiled for FMA processors, where the builtin is one
// instruction), two in a plain one. Only for kernel bodies inlined into their entry points.
template <bool kFused>
QX_ALWAYS_INLINE double MulAdd(double a, double b, double c)
{
    if constexpr (kFused)
        return __builtin_fma(a, b, c);
    else
        return a * b + c;
}

// A linear ramp's next `count` values (at most 8) into `out`, `value` moved on by `step` before
// each, every sum after the one before. A ramp that has arrived, where one more sum gives the same
// bits, is copied: every later sum would give these bits again, and the chain of sums is what
// bounds a tick's time.
QX_ALWAYS_INLINE void RampTick(float& value, float step, float* out, int32_t count)
{
    if (std::bit_cast<uint32_t>(value + step) == std::bit_cast<uint32_t>(value)) {
        for (int32_t j = 0; j < count; ++j)
            out[j] = value;
        return;
    }
#pragma GCC unroll 8
    for (int32_t j = 0; j < count; ++j) {
        value += step;
        out[j] = value;
    }
}

// The choice in force; read through UseWideKernels.
extern std::atomic<bool> gWideKernels;

// The processor can run the wide kernels.
bool WideKernelsAvailable();
// The wide kernels are in use. Any thread; one relaxed load, inline: kernels ask at every block.
inline bool UseWideKernels()
{
    return gWideKernels.load(std::memory_order_relaxed);
}
// Tests and benchmarks: switch sets (the wide one only where available). Returns the choice in
// force before. Not for use while another thread renders.
bool SetWideKernels(bool on);

} // namespace qx
