// The choice between the plain and the wide DSP kernels: a switch that never turns the wide set on
// where the processor lacks it, and hands back the choice it replaced.
#include <gtest/gtest.h>

#include "framework/kernel_set.h"
#include "platform/os/cpu_features.h"
#include "tests/support/kernel_set_scope.h"

TEST(KernelSet, SwitchesOnlyToWhatTheProcessorRuns)
{
    EXPECT_EQ(qx::WideKernelsAvailable(), qx::os::ProcessorRunsAvx2Fma());
    const bool before = qx::UseWideKernels();
    {
        const qxtest::KernelSetScope wide(true);
        EXPECT_EQ(qx::UseWideKernels(), qx::WideKernelsAvailable());
        {
            const qxtest::KernelSetScope plain(false);
            EXPECT_FALSE(qx::UseWideKernels());
        }
        EXPECT_EQ(qx::UseWideKernels(), qx::WideKernelsAvailable());
    }
    EXPECT_EQ(qx::UseWideKernels(), before);
    // At load the wide set is in use wherever it runs, unless the environment asks for the plain.
    EXPECT_EQ(before, qx::WideKernelsAvailable() && !qx::os::PlainKernelsRequested());
}
