// Quendrix_c: the instrument's plug-in object. One allocation carries the whole sound engine: the
// buses, layers, voices and modules live by value inside it, built here and wired when the host
// opens the plug-in.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/engine_buses.h"
#include "engine/global_part.h"
#include "engine/host_parameter_table.h"
#include "engine/layer.h"
#include "engine/voice.h"
#include "engine/voice_layer_services.h"
#include "engine/voice_layout.h"
#include "framework/audio_bus.h"
#include "plugin/synth.h"
#include "sources/wave_module.h"

class Quendrix_c : public Synth {
public:
    // VST identifiers accepted as the fxID of preset files; the plug-in's own identifier is last.
    static constexpr const char* kAcceptedIds = "Zrk1,Zrk2,Zrk3";
    static constexpr const char* kProductName = "Zarkel3";
    static constexpr const char* kVersionText = QX_VERSION_TEXT;
    static constexpr const char* kFolderName = "Zarkel3";
    static constexpr int32_t kLayers = 4;
    static constexpr int32_t kVoices = 32;
    static constexpr int32_t kPrograms = 208;
    static constexpr int32_t kMapEntries = kHostParameterEntries;
    static constexpr int32_t kRealParameters = kVisibleHostParameters;
    static constexpr int32_t kParameterStride = kHostParameterBlock;
    static constexpr int32_t kWaveModules = 4;
    static_assert(kWaveDisplayEntries == kWaveModules, "one wave display entry per wave module");
    // Folders never listed as banks.
    static constexpr const char* kExcludedBankName = "z patterns arp";
    // The library opened when none was loaded yet: a bank folder below the data path.
    static constexpr const char* kDefaultBankFolder = "Zarkel3Banks";
    static constexpr const char* kDefaultLibraryName = "Ambient Sounds";
    // Chunks larger than this are whole multis (banks) unless their blocks say otherwise.
    static constexpr int32_t kLargestLayerProgram = 16384;

    explicit Quendrix_c(audioMasterCallback audioMaster);
    ~Quendrix_c() override;

    // The last four-character identifier of a comma-separated list; 0 when there is none.
    static VstInt32 LastAcceptedId(const char* list);

    // A program chunk of multi size offered to a layer may be loaded as a multi, except from a
    // parameter reaction on the calling thread (a layer's own preset path).
    bool IsMultiPresetAccepted() const;

    // ---- Open and the module graph (engine_open.cpp, module_graph.cpp) -----------------------------
    void open() override;
    // Buses, module rows, input buses, patch connections and the layers' set-up; once per open.
    virtual void BuildModuleGraph();
    void OnOutputBuffersChanged() override;
    void ReleaseResources() override;

    // ---- Programs, presets and the edit layer (program_hooks.cpp) ---------------------------------
    // The shell's slot set-up, then the product's values for fresh layers first..end-1: all
    // channels, output 0, no solo, "DMVel", noise LFOs; layers 1..3 muted and quieter; long releases.
    void InitInstrumentSlots(int32_t first, int32_t end) override;
    void ApplyFreshLayerValues(int32_t layer);
    // Every voice's drift rate and the range of "Edit Ins" after programs were loaded.
    void OnInstrumentProgramsLoaded(int32_t first, int32_t end) override;
    // A loaded program's older envelopes are upgraded; the layer's own settings are kept.
    void OnInstrumentProgramLoaded(int32_t layer) override;
    // ADSFR envelopes stored with "Log Decay" off get straight curves and "Log Decay" on.
    void UpgradeEnvelopeCurves(int32_t layer);
    // Whether a chunk offered to a layer holds a whole multi.
    bool IsMultiChunk(const void* data, int32_t size);
    // A layer program, or a multi: loaded as a bank while multis are accepted, else refused (-1)
    // with a message and the layer's notes released; the layer keeps its program.
    int32_t SetInstrumentProgramChunk(int32_t layer, const void* data, int32_t size) override;
    // -2 without an out pointer; the whole multi while a multi is being saved.
    int32_t GetInstrumentProgramChunk(int32_t layer, void** out) override;
    bool AcceptUnknownChunkTag(int32_t tag, int32_t order) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    // -1 for an empty path; after a multi was read the multi lists show its folders.
    int32_t ReadFxpFile(int32_t layer, const FilePath_c& path) override;
    // Writes the whole multi as a preset file.
    bool WriteMultiPreset(const FilePath_c& path);
    void LoadDefaultLibrary() override;
    // The shell's selection, then the wave displays show the new edit layer's tables.
    void SelectEditInstrument(int32_t layer) override;
    // The wave displays after wave parameters of the edit layer (or all of them, -1) changed.
    void RefreshWaveDisplays(int32_t layer, const Part_c* module, int32_t p);
    const float* GetWaveDisplayTable(int32_t k) const { return waveDisplayTable[k < 0 ? 0 : k > 3 ? 3 : k]; }
    // The layer's framework reactions to all of its settings and the global part's reactions.
    void InitInstrument(int32_t layer);

    // ---- Host parameters: the shell answers the host from the map filled at open ------------------
    // The shell's reactions to a written parameter, then the engine's own.
    void OnParameterChanged(int32_t layer, Part_c* module, int32_t parameter) override;
    // The engine's reactions to one written parameter (parameter_reactions.cpp).
    virtual void OnModuleParameterChanged(int32_t layer, Part_c* module, int32_t parameter);
    // The layer's synced-phase rate of voice LFO k: its inner LFO's rate while "LFOk Perm" is on.
    void UpdateLfoSyncRate(int32_t layer, int32_t k);
    // After rate and tempo changes the permanent LFOs follow; their phases stay.
    void OnTimebaseChanged() override;
    // Selects every slot's effect object of a layer from its "Eff k Type" values.
    void ApplyEffectTypes(int32_t layer);

    // ---- Commands (engine_commands.cpp) -------------------------------------------------------------
    bool HandleCommand(char code, int32_t a, int32_t b, void* data) override;
    // Varies the randomise list's parameters of a layer by the "Generation Range" setting.
    void RandomizeLayer(int32_t layer);

    // ---- Preview pads (preview_pads.cpp) --------------------------------------------------------------
    void PlayPreviewNote(int32_t id, Note_c note) override;
    // The key a pad plays for a key zone low..high: 60, or the nearest C inside the zone, or high.
    static int32_t PreviewKey(int32_t low, int32_t high);

    // ---- Parts ---------------------------------------------------------------------------------------
    InBuffer2_c& GetBus(EngineBus_e bus);
    QuendrixGlo_c& GetGlobalPart() { return globalPart; }
    QuendrixInst_c& GetLayer(int32_t layer) { return layers[layer < 0 ? 0 : layer >= kLayers ? kLayers - 1 : layer]; }
    QuendrixTone_c& GetTone(int32_t voice) { return tones[voice < 0 ? 0 : voice >= kVoices ? kVoices - 1 : voice]; }
    SynthVoiceLayers_c& GetVoiceLayers() { return voiceLayers; }
    WaveROM3C_c& GetWaveModule(int32_t slot) { return waveRoms[slot < 0 ? 0 : slot >= kWaveModules ? 3 : slot]; }
    // The row registered for a module object; -1 when it has none.
    int32_t GetRowOfModule(const Part_c* module) const { return FindModuleRow(module); }
    // The first object of the row of a module class and order; null when no such row was registered.
    Part_c* FindModuleObject(ModuleClass_e module, int32_t order) const;
    int32_t GetOpeningCount() const { return openingCounter.load(std::memory_order_acquire); }

protected:
    // Registers one row from objects given one by one (count objects); returns the row or -1.
    int32_t RegisterRow(ModuleClass_e module, int32_t order, Part_c* const* objects, int32_t count);
    void RegisterHostParameters();
    void SetupBuses();
    // Links and binds the 32 voices and puts them into the shell's voice array.
    void SetupVoices();
    void ConnectPatchBay();

    // Collects a layer's effect outputs in front of its volume and pan stage.
    InBuffer2_c PreOutBuf;
    // The host's first output pair.
    InBuffer2_c OutBuf;
    QuendrixGlo_c globalPart;
    // Internal buses, set up when the module graph is built.
    InBuffer2_c XModBuf0;
    InBuffer2_c XModBuf1;
    InBuffer2_c PanBuf0;
    InBuffer2_c PanBuf1;
    InBuffer2_c PanBuf2;
    InBuffer2_c PanBuf3;
    InBuffer2_c XModBufF0;
    InBuffer2_c XModBufF1;
    InBuffer2_c FilBuf0;
    InBuffer2_c FilBuf1;
    InBuffer2_c EffBuf0;
    InBuffer2_c EffBuf1;
    InBuffer2_c EffBuf2;
    InBuffer2_c EffBuf3;
    InBuffer2_c EffBufS;
    WaveROM3C_c waveRoms[kWaveModules];
    // The table each wave display draws, for the edit layer.
    const float* waveDisplayTable[kWaveModules] = {};
    // The product's editor, made by the constructor and handed to the plug-in base.
    EditorServices* ownEditor = nullptr;
    QuendrixInst_c layers[kLayers];
    QuendrixTone_c tones[kVoices];
    // What the voices share: they render one at a time into the same control streams and sync bits.
    float controlStreams[kVoiceControlStreams][kControlStreamLength + 8] = {};
    uint8_t syncBits[Generator_c::kMaxSubVoices][kEngineBusFrames / 8 + 8] = {};
    uint8_t* syncTable[Generator_c::kMaxSubVoices] = {};
    int32_t syncBytesClear = 0;  // leading bytes of every sync row still zero
    SynthVoiceLayers_c voiceLayers{this};
    // Non-zero while open runs.
    std::atomic<int32_t> openingCounter{0};
    // Rows registered for each class and order, for the host map and the reactions.
    struct ClassRow_s {
        ModuleClass_e module = ModuleClass_e::kNone;
        int8_t order = 0;
        Part_c* first = nullptr;
    };
    ClassRow_s classRows[200];
    int32_t classRowCount = 0;
};
