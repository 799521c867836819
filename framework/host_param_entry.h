// EPAS_c: one entry of the host-parameter map: which module row and parameter number a host parameter
// index stands for, its host name, its layer binding and its automation and display flags. The
// engine keeps one entry per host index modulo 1280 and fills them once when it opens.
#pragma once

#include <cstdint>
#include <string>

class Part_c;
class EngineServices;

// Run after every host write of an entry: the engine, the entry index, the module and the
// parameter number.
using EPASCallback_f = void (*)(EngineServices* engine, int32_t entryIndex, Part_c* module, int32_t parameter);

class EPAS_c {
public:
    // A layer code at or above this binds the layer without selecting it for editing.
    static constexpr int32_t kLayerCodeNoEditSelect = 1000;

    EPAS_c() = default;
    virtual ~EPAS_c() = default;
    EPAS_c(const EPAS_c&) = delete;
    EPAS_c& operator=(const EPAS_c&) = delete;

    // Ignored without a name. Stores the host index, copies a non-empty name (an empty one leaves
    // the entry without a name), layer = layer code mod 1000 (-1 stays -1), and the entry selects
    // its layer for editing when the code is below 1000. The rest is stored as given.
    void Set(int32_t hostIndex, const char* name, bool displayLink, int32_t layerCode, int32_t selector,
             Part_c* module, int32_t parameter, bool notAutomatable, int32_t group, EPASCallback_f callback);

    // The name, or null when the entry has none.
    const char* GetName() const { return name.empty() ? nullptr : name.c_str(); }
    // An entry counts as defined only at the position its host index names.
    bool IsDefinedAt(int32_t position) const { return hostIndex == position; }

    int32_t hostIndex = 0;
    std::string name;               // empty = none
    bool displayLink = false;       // takes part in the engine's display links
    int32_t layer = 0;              // 0..3 fixed; -1 follows the host index or the edit layer
    int32_t selector = 0;           // 0 none; 1..8 adds a selector page to the parameter number
    bool selectsEditLayer = false;  // writing it switches the editor to its fixed layer
    Part_c* module = nullptr;       // first object of the target module row
    int32_t parameter = 0;          // index within the module's parameter set
    bool notAutomatable = false;    // host automation writes are ignored
    int32_t group = -1;             // -1 none
    EPASCallback_f callback = nullptr;
};
