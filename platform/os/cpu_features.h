// What the processor offers the DSP kernels, asked once: whether it runs AVX2 and FMA instructions
// (with the operating system saving their registers), and whether the environment asks for the
// plain kernels all the same (QX_PLAIN_KERNELS set to anything but "" or "0"), so that one machine
// can run and time both sets.
#pragma once

namespace qx::os {

bool ProcessorRunsAvx2Fma();
bool PlainKernelsRequested();

} // namespace qx::os
