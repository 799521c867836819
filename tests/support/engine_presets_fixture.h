// An opened engine with a settings store and a data folder of its own, for tests of presets, multis
// and libraries: preset files are written into and read from temporary folders, and messages shown
// to the user are collected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/quendrix.h"
#include "framework/command_queue.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "plugin/fxp_file.h"
#include "tests/support/engine_rig.h"
#include "tests/support/test_support.h"

namespace enginetest {

class EnginePresetsTest : public ::testing::Test {
protected:
    // An automation value the engine sent to the host.
    struct Automation {
        int32_t entry;
        float value;
    };
    static std::vector<Automation>& Automations()
    {
        static std::vector<Automation> automations;
        return automations;
    }
    static VstIntPtr VSTCALLBACK Answer(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float value)
    {
        switch (opcode) {
        case audioMasterVersion: return 2400;
        case audioMasterGetSampleRate: return 44100;
        case audioMasterGetBlockSize: return 256;
        case audioMasterAutomate: Automations().push_back({index, value}); return 0;
        default: return 0;
        }
    }

    void SetUp() override
    {
        qx::os::SetHeadlessMessagesForTesting(true);  // messages are recorded, never shown
        // Remembered presets and libraries go to the settings store: a store of the test's own.
        userStore.emplace("QX_REGISTRY_DIR", qx::test::MakeTempDir("engine_presets_reg"));
        data = qx::test::MakeTempDir("engine_presets_data");
        engine = MakeEngine();
        // The preset remembered for the whole process starts empty in every test, whatever earlier
        // tests (or the settings store) left behind.
        engine->RememberPresetPath(FilePath_c(), false);
        qx::os::TakeMessageRecords();
        Automations().clear();
    }
    void TearDown() override
    {
        for (auto& e : engines)
            e->close();
        userStore.reset();
    }
    std::optional<qx::test::ScopedEnv> userStore;

    // How a new engine meets the default library below the data folder, whose remembered preset the
    // whole process shares.
    enum class Library {
        kNone,          // resumed with the library counted as loaded: none is opened
        kAtResume,      // resumed: resume opens it
        kNotResumed,    // not resumed yet: the host's first program-name question opens it
    };
    DataFolderEngine* MakeEngine(Library library = Library::kNone)
    {
        engines.push_back(std::make_unique<DataFolderEngine>(&Answer));
        DataFolderEngine* e = engines.back().get();
        e->UseDataFolder(data);
        e->open();
        // No preset remembered from an earlier run (the store is the system's on Windows).
        e->GetSysGlo().SetPath(0, SysGlo_c::kDefaultPresetPath, FilePath_c());
        e->setSampleRate(44100.0f);
        e->setBlockSize(256);
        if (library == Library::kNone)
            e->Synth::LoadDefaultLibrary();
        if (library != Library::kNotResumed)
            e->resume();
        return e;
    }

    // A folder below the data folder (created with its parents).
    std::string Folder(const std::string& relative)
    {
        const std::string path = data + "/" + relative;
        std::filesystem::create_directories(std::filesystem::u8path(path));
        return path;
    }
    // A preset file holding the chunk as it stands, whatever it holds.
    static bool WriteRawPreset(const std::string& path, const std::vector<uint8_t>& chunk)
    {
        const std::vector<uint8_t> image = BuildFxpImage(chunk.data(), static_cast<int32_t>(chunk.size()),
                                                         OwnFxpId(Quendrix_c::kAcceptedIds), "raw");
        return !image.empty() && qx::os::WriteFileAtomically(path, image.data(), image.size());
    }

    // The "A c" curve of the first ADSFR envelope: a per-layer value every program carries.
    static Part_c* Marker(Quendrix_c& e) { return e.FindModuleObject(ModuleClass_e::kEnvADSFR, 0); }
    static void SetMarkers(Quendrix_c& e, int32_t base)
    {
        for (int32_t l = 0; l < 4; ++l)
            Marker(e)->SetValue(l, 10, base + l);
    }
    static std::vector<int32_t> Markers(Quendrix_c& e)
    {
        std::vector<int32_t> v;
        for (int32_t l = 0; l < 4; ++l)
            v.push_back(Marker(e)->GetValue(l, 10));
        return v;
    }

    // A path written into a setting, then the engine's reactions to it, as the editor does.
    static void WriteGlobalPath(Quendrix_c& e, int32_t parameter, const std::string& path)
    {
        e.GetSynGlo().SetText(0, parameter, path);
        e.OnParameterChanged(0, &e.GetSynGlo(), parameter);
    }
    static void WriteLayerLoadPath(Quendrix_c& e, int32_t layer, const std::string& path)
    {
        e.GetSynGloIns().SetText(layer, SynGloIns_c::kPresetLoadPath, path);
        e.OnParameterChanged(layer, &e.GetSynGloIns(), SynGloIns_c::kPresetLoadPath);
    }

    // The layers whose notes the audio queue was asked to release (the queue is emptied).
    static std::vector<int32_t> ReleasedLayers(Quendrix_c& e)
    {
        std::vector<int32_t> layers;
        Command_s c{};
        while (e.GetAudioQueue().Pop(&c))
            if (c.code == 'S')
                layers.push_back(c.a);
        return layers;
    }

    static std::vector<uint8_t> LayerProgram(Quendrix_c& e, int32_t layer)
    {
        void* data = nullptr;
        const int32_t size = e.GetInstrumentProgramChunk(layer, &data);
        if (size <= 0 || !data)
            return {};
        return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }

    std::string data;
    std::vector<std::unique_ptr<DataFolderEngine>> engines;
    DataFolderEngine* engine = nullptr;
};

}  // namespace enginetest
