// A small shell for the fuzz targets: four layers, two per-layer module rows and one global row
// besides the settings and tuning, so every chunk and file reader has real targets to fill.
#pragma once

#include <array>
#include <memory>

#include "framework/chunk_block.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "plugin/midi_layer.h"
#include "plugin/synth.h"
#include "tests/support/shell_config.h"

namespace qx::fuzz {

class FuzzModule_c : public Part_c {
public:
    explicit FuzzModule_c(const char (&code)[5] = "FZMA") : code(MakeFourCharCode(code)) {}
    int32_t GetModuleCode() const override { return code; }
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        if (!DeclareParameters(holder, sets, 8))
            return;
        DefineVersionParameter();
        Parameter_c* row = GetParameterRow(0);
        row[1].DefineNumeric("Cutoff", "Hz", 0.0f, 20, 20000, 0, 1000, 0);
        row[2].DefineText("Name", false, false, "init");
        for (int32_t i = 3; i < 8; ++i)
            row[i].DefineNumeric("Value", "", 0.0f, -100, 100, 0, i, 0);
        FinishDeclaration();
    }
    void DefineGlobalParameters(ParaSet_c** holder) override { DefineParameters(holder, 1); }

private:
    int32_t code;
};

class FuzzEngine : public Synth {
public:
    FuzzEngine()
        : Synth(qx::test::ShellTestConfig(nullptr, 4, 32, "Zrk1,Zrk2,Zrk3"))
    {
    }
    void open() override
    {
        Synth::open();
        if (!IsOpen())
            return;
        for (int32_t i = 0; i < 4; ++i) {
            layers[static_cast<size_t>(i)] = std::make_unique<Instrument_c>(2);
            layers[static_cast<size_t>(i)]->Attach(this, i, 32, false);
            instruments[static_cast<size_t>(i)] = layers[static_cast<size_t>(i)].get();
        }
        int32_t row = -1;
        RegisterModuleArray(&row, &a, sizeof(FuzzModule_c), 0, 1, kModuleInstrument);
        RegisterModuleArray(&row, &b, sizeof(FuzzModule_c), 1, 1, kModuleInstrument);
        RegisterModuleArray(&row, &g, sizeof(FuzzModule_c), 0, 1, kModuleGlobal);
    }
    void ShowErrorMessage(const char*, const char*) override {}
    FuzzModule_c a{"FZMA"};
    FuzzModule_c b{"FZMA"};
    FuzzModule_c g{"FZMG"};
    std::array<std::unique_ptr<Instrument_c>, 4> layers;
};

// One engine for the whole run: opening is far slower than one input.
inline FuzzEngine& Engine()
{
    static FuzzEngine* engine = [] {
        auto* e = new FuzzEngine();
        e->open();
        return e;
    }();
    return *engine;
}

} // namespace qx::fuzz
