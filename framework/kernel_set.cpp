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

} // namespace

std::atomic<bool> gWideKernels{Available() && !qx::os::PlainKernelsRequested()};

bool WideKernelsAvailable()
{
    return Available();
}

bool SetWideKernels(bool on)
{
    return gWideKernels.exchange(on && Available(), std::memory_order_relaxed);
}

} // namespace qx
