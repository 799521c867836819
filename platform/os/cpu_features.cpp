// What the processor offers the DSP kernels (see cpu_features.h). GCC's and clang's built-in CPU
// test reads CPUID and, for AVX, the register state the OS enabled (XGETBV), on Linux and on
// Windows alike.
#include "platform/os/cpu_features.h"

#include <cstdlib>

namespace qx::os {

bool ProcessorRunsAvx2Fma()
{
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

bool PlainKernelsRequested()
{
    const char* v = std::getenv("QX_PLAIN_KERNELS");
    return v && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
}

} // namespace qx::os
