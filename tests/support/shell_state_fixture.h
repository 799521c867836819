// A shell with a few module rows of its own and a small host-parameter map, for the host-parameter,
// chunk and preset-file tests: one per-layer module ('TPRB', 24 parameters) and one global module
// ('TGLB'), registered after the settings rows as the engine does.
#pragma once

#include <vector>

#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "tests/support/fake_host.h"

namespace qx::test {

class StateProbe_c : public Part_c {
public:
    static constexpr int32_t kParameters = 24;
    explicit StateProbe_c(int32_t code = MakeFourCharCode("TPRB")) : code(code) {}
    int32_t GetModuleCode() const override { return code; }
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        if (!DeclareParameters(holder, sets, kParameters))
            return;
        DefineVersionParameter();
        Parameter_c* row = GetParameterRow(0);
        row[1].DefineNumeric("Cutoff", "Hz", 0.0f, 20, 20000, 0, 1000, 0);
        row[2].DefineNumeric("Mix", "%", 0.0f, 0, 100, 0, 50, 0);
        row[3].DefineText("Name", false, false, "init");
        for (int32_t i = 4; i < kParameters; ++i)
            row[i].DefineNumeric("Cell", "", 0.0f, 0, 100, 0, i, 0);
        FinishDeclaration();
    }
    void DefineGlobalParameters(ParaSet_c** holder) override { DefineParameters(holder, 1); }
    bool ParameterChanged(int32_t set, int32_t index) override
    {
        changes.push_back({set, index});
        return Part_c::ParameterChanged(set, index);
    }
    std::vector<std::pair<int32_t, int32_t>> changes;

private:
    int32_t code;
};

// Map entries of the fixture.
enum : int32_t {
    kEntryCutoff = 0,      // follows the edit layer / host layer
    kEntryMixLayer2 = 1,   // fixed layer 2
    kEntryMute = 2,        // the layer settings' "Mute"
    kEntryPaged = 3,       // selector 1: cell 4 + 8 x page
    kEntryGlobalMix = 10,  // the global module
    kEntryLocked = 20,     // not automatable
    kEntryActivity = 715,
    kEntryHiddenMix = 716,
    kEntryPage = 732,      // the page selector (global module, parameter 4)
};

class StateEngine : public TestEngine {
public:
    explicit StateEngine(audioMasterCallback callback) : TestEngine(callback) {}

    void open() override
    {
        if (IsOpen())
            return;
        TestEngine::open();
        if (!IsOpen())
            return;
        int32_t row = -1;
        RegisterModuleArray(&row, &probe, static_cast<intptr_t>(sizeof(StateProbe_c)), 0, 1, kModuleInstrument);
        RegisterModuleArray(&row, &global, static_cast<intptr_t>(sizeof(StateProbe_c)), 0, 1, kModuleGlobal);
        Fill(kEntryCutoff, "Cutoff", -1, 0, &probe, 1);
        Fill(kEntryMixLayer2, "Mix L3", 2, 0, &probe, 2);
        Fill(kEntryMute, "Mute", -1, 0, &synGloIns, SynGloIns_c::kMute);
        Fill(kEntryPaged, "Paged Cell", -1, 1, &probe, 4);
        Fill(kEntryGlobalMix, "Global Mix", 0, 0, &global, 2);
        Fill(kEntryLocked, "Locked", -1, 0, &probe, 5, true);
        Fill(kEntryActivity, "Activity", 0, 0, &global, 5);
        Fill(kEntryHiddenMix, "Hidden Mix", -1, 0, &probe, 2);
        Fill(kEntryPage, "Page", 0, 0, &global, 4);
        SetSelector(1, kEntryPage, 8);
        SetActivityEntry(kEntryActivity);
    }

    void Fill(int32_t entry, const char* name, int32_t layer, int32_t selector, Part_c* module, int32_t parameter,
              bool locked = false)
    {
        GetHostMapEntry(entry)->Set(entry, name, true, layer, selector, module, parameter, locked, -1, nullptr);
    }

    bool HasEditor() const override { return editorPresent; }
    void NotifyEditorParameter(int32_t entry, bool) override { refreshed.push_back(entry); }
    void RefreshEditor() override { ++fullRefreshes; }
    void OnParameterChanged(int32_t layer, Part_c* module, int32_t parameter) override
    {
        reactions.push_back({layer, parameter});
        Synth::OnParameterChanged(layer, module, parameter);
    }

    // The audio queue takes controller feedback once a block has been rendered.
    void RenderStarted() { sampleCounter.store(1); }
    SysGlo_c& GetSysGloForTest() { return sysGlo; }
    void sysGloPadVelocity(bool on) { sysGlo.SetOn(0, SysGlo_c::kPadVelocity, on); }

    StateProbe_c probe;
    StateProbe_c global{MakeFourCharCode("TGLB")};
    bool editorPresent = false;
    std::vector<int32_t> refreshed;
    int32_t fullRefreshes = 0;
    std::vector<std::pair<int32_t, int32_t>> reactions;
    using Synth::synGlo;
    using Synth::synGloIns;
};

} // namespace qx::test
