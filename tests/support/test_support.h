// Small helpers shared by every test program.
#pragma once

#include <string>

namespace qx::test {

// Folder holding the test programs, the tools and the built plug-ins (all land in one bin/).
std::string BinDir();
// Full path of a plug-in library built in bin/, given its target name ("qx_fixture").
std::string PluginFile(const std::string& name);
// A fresh empty folder under the system's temp folder, removed by nobody: tests name it uniquely.
std::string MakeTempDir(const std::string& tag);

} // namespace qx::test
