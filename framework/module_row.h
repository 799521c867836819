// ModuleRow_s: one row of the engine's module table: all objects of one module kind and instance number (for
// example oscillator 1 of all 32 voices) and the parameter set they share. The engine fills the
// table when the plug-in opens; the patch bay and the parameter-change walk read it.
#pragma once

#include <cstdint>
#include <memory>

class Part_c;
class ParaSet_c;

enum ModuleKind_e : int32_t {
    kModuleInstrument = 0,  // one set per layer
    kModuleEffect = 1,      // one set per effect program slot (none in this product)
    kModuleGlobal = 2,      // one set
};

inline constexpr int32_t kModuleRowCapacity = 1024;
// The tag of an empty row: four blanks.
inline constexpr int32_t kModuleRowEmptyTag = 0x20202020;

struct ModuleRow_s {
    std::unique_ptr<Part_c*[]> objects;  // count + 1 places, object 0 first; places may be empty
    int32_t tag = kModuleRowEmptyTag;    // module code of object 0
    int32_t order = -1;                  // instance number within the module kind
    int32_t count = 0;                   // places of the row
    ModuleKind_e kind = kModuleInstrument;
    ParaSet_c* paraSet = nullptr;        // the holder the row's first object creates its set in

    // The object at a place; null for an empty place or a place outside 0..count-1.
    Part_c* GetObject(int32_t place) const
    {
        return (objects && place >= 0 && place < count) ? objects[static_cast<size_t>(place)] : nullptr;
    }
    // Back to the empty row (the object list is freed; the parameter set belongs to its creator).
    void Reset()
    {
        objects.reset();
        tag = kModuleRowEmptyTag;
        order = -1;
        count = 0;
        kind = kModuleInstrument;
        paraSet = nullptr;
    }
};
