// AudioPatchBay_c: which output buses the modules write into. The engine declares connections once when it opens:
// the objects of module row R write into buses A and B, either always (applied at once, fixing
// those objects' outputs) or only for the layers where a condition holds - a parameter of a
// condition module, read in that layer's set, has a given value. Conditional connections are
// evaluated again when a layer is initialised or a routing parameter changes (Broadcast) and every
// time a module starts a note for a layer (Dispatch, on the audio thread).
#pragma once

#include <cstdint>
#include <memory>

class InBuffer2_c;
class Part_c;
struct ModuleRow_s;

// Entries per list in the engine.
inline constexpr int32_t kPatchBayCapacity = 700;

struct PatchBayEntry_s {
    const char* name = nullptr;           // for identification only; never read here
    int16_t row = -1;                     // module row whose objects receive the buses
    InBuffer2_c* busA = nullptr;          // first output bus (none allowed)
    InBuffer2_c* busB = nullptr;          // second output bus (none allowed)
    int16_t setLow = -1;                  // -1: no set range
    int16_t setHigh = -1;
    Part_c* conditionModule = nullptr;    // whose parameter is tested
    int16_t conditionParameter = -1;      // -1: no condition
    int16_t conditionValue = -1;          // raw value the condition parameter must have
};

class AudioPatchBay_c {
public:
    // rowTable: the engine's module table of rowCount rows (not owned).
    AudioPatchBay_c(int32_t unconditionalCapacity, int32_t conditionalCapacity, const ModuleRow_s* rowTable,
                    int32_t rowCount);
    virtual ~AudioPatchBay_c();
    AudioPatchBay_c(const AudioPatchBay_c&) = delete;
    AudioPatchBay_c& operator=(const AudioPatchBay_c&) = delete;

    // Appends the entry unless the list is full or already holds one with the same row, bus A and
    // condition (module, parameter, value) and an overlapping set range (two entries without a
    // range overlap); bus B and the name do not count. True when appended.
    virtual bool AddEntry(PatchBayEntry_s* list, int32_t& count, const PatchBayEntry_s& entry);
    // Without range and condition the entry goes to the unconditional list and the last entry of
    // that list is applied at once to every object of its row (all sets); otherwise it goes to the
    // conditional list and waits for Broadcast or Dispatch. A full list refuses silently, and so do
    // a row outside the table and numbers that do not fit the entry.
    virtual void Connect(const char* name, int32_t row, int32_t setLow, int32_t setHigh, InBuffer2_c* busA,
                         InBuffer2_c* busB, Part_c* conditionModule, int32_t conditionParameter,
                         int32_t conditionValue);
    // Connect without a set range: the form the engine uses for every connection.
    virtual void ConnectUnranged(const char* name, int32_t row, InBuffer2_c* busA, InBuffer2_c* busB,
                                 Part_c* conditionModule, int32_t conditionParameter, int32_t conditionValue);
    // Every conditional entry that matches the set, in list order, is applied to its row for that
    // set: later matching entries of a row win.
    virtual void Broadcast(int32_t set);
    // Only the first conditional entry, in list order, that matches the set and whose row holds the
    // part gives the part its buses for the set. Audio thread: no allocation, no lock.
    virtual void Dispatch(Part_c* part, int32_t set);
    // Walks the entry's row from the last object to the first, skipping empty places: set -1 fixes
    // each object's outputs (SetOutputBuses), any other set goes through SetOutputBusesForSet.
    virtual void NotifyGroup(const PatchBayEntry_s* list, int32_t set, int32_t entryIndex);

    // An entry matches a set when it has no condition or the condition module's raw value of the
    // condition parameter in that set equals the condition value, and it has no range or the set
    // lies inside it.
    bool Matches(const PatchBayEntry_s& entry, int32_t set) const;

    bool IsOk() const { return ok; }
    int32_t GetUnconditionalCount() const { return unconditionalCount; }
    int32_t GetConditionalCount() const { return conditionalCount; }
    const PatchBayEntry_s* GetUnconditionalList() const { return unconditional.get(); }
    const PatchBayEntry_s* GetConditionalList() const { return conditional.get(); }

private:
    const ModuleRow_s* RowOf(const PatchBayEntry_s& entry) const;
    // The count and capacity of one of the two lists; false for any other pointer.
    bool ListBounds(const PatchBayEntry_s* list, int32_t& count, int32_t& capacity) const;

    int32_t unconditionalCapacity = 0;
    int32_t conditionalCapacity = 0;
    std::unique_ptr<PatchBayEntry_s[]> unconditional;
    std::unique_ptr<PatchBayEntry_s[]> conditional;
    const ModuleRow_s* rows = nullptr;
    int32_t rowCount = 0;
    bool ok = false;
    int32_t unconditionalCount = 0;
    int32_t conditionalCount = 0;
};
