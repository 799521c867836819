// KernelSetScope: runs a test's renders with the plain or the wide DSP kernel set and restores the
// set in force before when it ends, so one machine can render with both and compare.
#pragma once

#include "framework/kernel_set.h"

namespace qxtest {

class KernelSetScope {
public:
    explicit KernelSetScope(bool wide) : before(qx::SetWideKernels(wide)) {}
    ~KernelSetScope() { qx::SetWideKernels(before); }
    KernelSetScope(const KernelSetScope&) = delete;
    KernelSetScope& operator=(const KernelSetScope&) = delete;

private:
    bool before;
};

} // namespace qxtest
