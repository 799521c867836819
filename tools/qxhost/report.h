// What --info, --params, --program and --calls print about a loaded plug-in.
#pragma once

#include <ostream>
#include <string>

#include "tools/qxhost/plugin_host.h"

namespace qx::host {

void PrintInfo(PluginHost& host, const std::string& path, std::ostream& out);
// Every parameter (up to maxParams; negative: all): index, name, display text, label, value.
void PrintParams(PluginHost& host, long maxParams, std::ostream& out);
void PrintProgram(PluginHost& host, std::ostream& out);
// The plug-in's calls into the host, counted by opcode, and the MIDI it sent.
void PrintCalls(const PluginHost& host, std::ostream& out);

std::string FlagWords(VstInt32 flags);
const char* CategoryName(VstIntPtr category);
const char* HostOpcodeName(VstInt32 opcode);

} // namespace qx::host
