// The set of DSP kernels the instrument runs (see kernel_set.h).
#include "framework/kernel_set.h"

#include <atomic>

#include "platform/os/cpu_features.h"

namespace qx {

namespace {

bool Available()
{
    static const bool available = qx::os::ProcessorRunsAvx2Fma();
    return available;
}

std::atomic<bool> gWide{Available() && !qx::os::PlainKernelsRequested()};

} // namespace

bool WideKernelsAvailable()
{
    return Available();
}

bool UseWideKernels()
{
    return gWide.load(std::memory_order_relaxed);
}

bool SetWideKernels(bool on)
{
    return gWide.exchange(on && Available(), std::memory_order_relaxed);
}

} // namespace qx
