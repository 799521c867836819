// ECS2_c: the controller assignments: up to 128 ties of a MIDI controller (or NRPN number) on one
// channel to one host parameter of one layer, with controller and parameter ranges and a group.
// They are learned from the editor, kept as the module's parameters (stored in the registry as a
// hex block) and looked up by the engine for every incoming controller and for feedback.
//
// Threads: learning and lookups run on the audio thread, commands, registry and editor clicks on
// the user-interface thread. A compact copy of the table that the audio thread reads, and the
// parameters behind it, are guarded by a flag the audio thread only tries to take: a controller
// that finds the table busy is counted as missed, never waited for. The NRPN selection belongs to
// the thread that decodes controllers (a clear only asks it to start over), and a map of the
// numbers that have any assignment lets a controller nobody listens to pass without the table.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "framework/module_base.h"

class Synth;

// One assignment in its working form.
struct EcsAssignment_s {
    int32_t controller = 0;     // 0..127, or an NRPN number 0..16383
    int32_t parameter = 0;      // host-map entry; its magnitude counts
    float minimum = 0.0f;       // parameter range, fractions 0..1
    float maximum = 1.0f;
    int32_t minController = 0;  // controller range 0..127
    int32_t maxController = 127;
    int32_t instrument = -1;    // the layer that receives the value
    int32_t channel = 0;        // MIDI channel 0..15
    int32_t curve = 0;          // kept with the assignment
    int32_t mode = 0;           // 0 "Unused": free
    int32_t group = 0;          // 0: every group, 1..5: only that active group

    void Reset() { *this = EcsAssignment_s(); }
    bool IsActive() const { return mode != 0; }
};

// How an incoming controller acts on its assignments.
enum EcsKind_e : int32_t {
    kEcsNone = 0,  // an NRPN select: nothing to apply
    kEcsAbsolute = 1,
    kEcsIncrement = 2,
    kEcsDecrement = 3,
};

// One assignment a controller drives, with its place and the acceleration of this step.
struct EcsMatch_s {
    int32_t place = -1;
    float acceleration = 0.0f;
    EcsAssignment_s assignment;
};

class ECS2_c : public Part_c {
public:
    static constexpr int32_t kAssignmentCount = 128;
    static constexpr int32_t kGlobalCount = 7;
    static constexpr int32_t kPerAssignment = 11;
    static constexpr int32_t kParameterCount = kGlobalCount + kPerAssignment * kAssignmentCount;  // 1415
    static constexpr const char* kValueSuffix = "ECS2";

    enum Global_e : int32_t {
        kVersion = 0,
        kOnOff = 1,  // learning armed
        kMode = 2,
        kActiveGroup = 3,
        kReserved1 = 4,
        kReservedSw0 = 5,
        kReservedSw1 = 6,
    };
    // Parameter j of assignment k is 7 + 11k + j.
    enum Field_e : int32_t {
        kCCIdx = 0,
        kEditIdx = 1,
        kMinPar = 2,
        kMaxPar = 3,
        kInsIdx = 4,
        kMidiCh = 5,
        kCurve = 6,
        kAssignMode = 7,
        kMinCC = 8,
        kMaxCC = 9,  // stored as 127 - maximum
        kGroup = 10,
    };
    enum Mode_e : int32_t {
        kModeOff = 0,
        kModeLearn = 1,
        kModeClear = 2,
        kModeClearAll = 3,
        kModeLoad = 4,
        kModeSave = 5,
        kModeRestoreFactory = 6,
    };
    enum AssignmentMode_e : int32_t { kUnused = 0, kNormal = 1, kRelativeA = 2, kRelativeB = 3, kRelativeC = 4 };

    using Clock_f = uint32_t (*)();

    // The registry value is the registry name followed by "ECS2". Without an engine the registry
    // and the module files are left alone.
    ECS2_c(Synth* engine, const std::string& registryName);

    void DefineGlobalParameters(ParaSet_c** holder) override;
    int32_t GetModuleCode() const override;
    bool ParameterChanged(int32_t set, int32_t index) override;

    static int32_t ParameterIndex(int32_t k, int32_t field) { return kGlobalCount + kPerAssignment * k + field; }

    // Between the parameters of assignment k and its working form; k outside 0..127 is ignored
    // (ReadAssignment then answers false).
    bool ReadAssignment(int32_t k, EcsAssignment_s& out);
    void WriteAssignment(int32_t k, const EcsAssignment_s& assignment);
    void ClearAll();
    void RestoreFactory();

    // ---- Learning (a control touched in the editor; a controller arriving) ----
    void NoteTouchedParameter(int32_t instrument, int32_t parameter);
    void LearnController(int32_t channel, int32_t controller, int32_t value);
    // The place written, or 128 when none was free.
    int32_t AddAssignment(int32_t channel, int32_t number, int32_t instrument, int32_t parameter, bool keepExisting,
                          int32_t group);
    void DeleteAssignmentsOf(int32_t instrument, int32_t parameter);

    // ---- Lookup (audio thread) ----
    int32_t DecodeController(int32_t controller, int32_t value, EcsKind_e* kind);
    // The next active assignment after `position` (start at -1) for the controller on the channel.
    // `found`, when given, receives a copy of the assignment.
    bool FindNextAssignment(int32_t channel, int32_t controller, int32_t value, int32_t* position,
                            int32_t* instrument, int32_t* parameter, EcsKind_e* kind, float* acceleration,
                            EcsAssignment_s* found = nullptr);
    float ComputeAcceleration(int32_t instrument, int32_t parameter, EcsKind_e kind);
    // Whether any active assignment listens to the decoded number (on any channel or group); a
    // hint read without the table.
    bool MayBeAssigned(int32_t number) const;
    // FindNextAssignment over the whole table in one pass: every match in order (at most
    // `capacity`), their count, and the kind of the controller.
    int32_t CollectAssignments(int32_t channel, int32_t controller, int32_t value, EcsKind_e* kind, EcsMatch_s* out,
                               int32_t capacity);

    // ---- Mappings ----
    float ControllerToValue(int32_t k, int32_t controllerValue);
    float ScaleToRange(int32_t k, float fraction);
    int32_t ValueToController(int32_t k, float value);
    static float ControllerToValue(const EcsAssignment_s& a, int32_t controllerValue);
    static float ScaleToRange(const EcsAssignment_s& a, float fraction);
    static int32_t ValueToController(const EcsAssignment_s& a, float value);

    // ---- Feedback queries ----
    bool GetAssignment(int32_t k, int32_t* channel, int32_t* controller, int32_t* instrument, int32_t* parameter);
    // The n-th active assignment of the target; `place` is its index.
    bool FindAssignmentForParameter(int32_t instrument, int32_t parameter, int32_t n, int32_t* channel,
                                    int32_t* controller, int32_t* place);
    // The working copy of assignment k (empty outside 0..127, or while the table is busy).
    EcsAssignment_s CopyAssignment(int32_t k);

    // ---- Stored blocks ----
    // A block of the set from a bank chunk, read into `set` (ParaSet_c::ReadBlock's result). Once
    // read, the lookup table follows, learning ends as after a registry load, and the assignments
    // are saved to the registry so that the next resume brings back these and not older ones.
    int32_t ReadStoredBlock(const void* block, int32_t size, int32_t set);

    // ---- Registry ----
    bool LoadFromRegistry();
    void SaveToRegistry();
    const std::string& GetValueName() const { return valueName; }
    // Another registry name (followed by "ECS2"); user-interface thread, before the next load.
    void SetRegistryName(const std::string& registryName) { valueName = registryName + kValueSuffix; }

    bool IsLearning() const { return learningArmed.load(std::memory_order_acquire); }
    bool IsClearMode() const { return clearMode.load(std::memory_order_acquire); }
    bool IsLoaded() const { return loaded; }
    int32_t GetActiveCount();
    // Controllers and feedback requests that found the table busy (audio thread) since construction.
    int32_t GetMissedCount() const { return missed.load(std::memory_order_relaxed); }
    // The millisecond clock of the acceleration (tests replace it).
    void SetClock(Clock_f clock) { clockFunction = clock; }
    uint32_t Now() const { return clockFunction(); }
    // A render block's controllers are handled in one burst, so they share one reading of the clock,
    // taken at the block's start (audio thread); outside a block every step reads it.
    void BeginBlock();
    void EndBlock() { blockTimed.store(false, std::memory_order_relaxed); }

private:
    class Guard;
    bool TryEnter();
    void Enter();
    void Leave();

    bool HasTable() const;
    int32_t RawValue(int32_t index);
    void StoreRaw(int32_t index, int32_t raw);
    void LoadWorkingCopy(int32_t k);
    void LoadWorkingCopies();
    void IndexActive();
    float AccelerationAt(int32_t instrument, int32_t parameter, uint32_t now);
    uint32_t StepTime() const;
    void StoreAssignment(int32_t k, const EcsAssignment_s& a);
    int32_t ReadSetBlock(const void* block, int32_t size, int32_t set);
    void DeleteLocked(int32_t instrument, int32_t parameter);
    void ClearLocked();
    void SwitchOff();
    void RunModuleCommand(int32_t command);

    Synth* engine = nullptr;
    std::string valueName;
    std::array<EcsAssignment_s, kAssignmentCount> factory{};
    std::array<EcsAssignment_s, kAssignmentCount> table{};
    // The places of the active assignments in order, so a lookup walks only those.
    std::array<int16_t, kAssignmentCount> activePlaces{};
    std::array<int32_t, kAssignmentCount> activeNumbers{};  // their controller numbers, side by side
    int32_t activeCount = 0;
    int32_t activeGroup = 1;
    bool loaded = false;
    std::atomic<bool> learningArmed{false};
    std::atomic<bool> clearMode{false};
    int32_t rememberedInstrument = -1;
    int32_t rememberedParameter = -1;
    int32_t lastParameter = -1;
    int32_t lastInstrument = -1;
    uint32_t lastTime = 0;
    // The NRPN selection: the decoding thread's own; a clear sets resetDecoding instead.
    bool nrpnSelected = false;
    int32_t currentNumber = 0;
    std::atomic<bool> resetDecoding{false};
    // One bit per number 0..16383 (every number a controller decodes to) with an active assignment.
    static constexpr int32_t kNumberCount = 16384;
    std::array<std::atomic<uint64_t>, kNumberCount / 64> assignedNumbers{};
    Clock_f clockFunction;
    std::atomic<bool> blockTimed{false};
    std::atomic<uint32_t> blockTime{0};

    std::atomic<bool> busy{false};
    int32_t depth = 0;  // touched only by the thread that holds the table
    std::atomic<int32_t> missed{0};
};
