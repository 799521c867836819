// Seeded renders compared across builds. The native test run writes each named render into the
// folder QX_RENDER_REFERENCE_DIR names (with QX_RENDER_REFERENCE_MODE=write); a Windows build's run
// under wine reads them (mode compare) and checks its own renders against them within a tolerance.
// Without the variables nothing is written or compared.
#pragma once

#include <string>
#include <vector>

namespace qx::test {

// Writes or compares the render as the environment says; a comparison failure is a test failure
// that names the render, the largest difference and its sample.
void CheckRenderAcrossBuilds(const std::string& name, const std::vector<float>& render, double tolerance);

} // namespace qx::test
