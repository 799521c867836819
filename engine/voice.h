// QuendrixTone_c: one voice of the instrument. It holds its 50 modules by value (four generator
// slots of analog, wavetable and noise generators plus the audio input, four panners, two filter
// slots of saturator and four filter models, eight envelope slots of two kinds, four LFOs, two
// simple LFOs and the glide), registers the matrix sources and destinations, picks the active
// module of each slot at note start and renders a chunk: control values every 8 samples into the
// engine's shared control streams, then generators, panners, saturators and filters into the
// voice buses that the patch bay assigns.
//
// Threads: construction and Setup on the user-interface thread before audio starts; StartNote and
// Render on the audio thread only.
#pragma once

#include <cmath>
#include <cstdint>

#include "effects/comb_filter.h"
#include "effects/ladder_filter.h"
#include "effects/nonlinear_filter.h"
#include "effects/saturator.h"
#include "effects/state_variable_filter.h"
#include "effects/voice_panner.h"
#include "engine/modulation_matrix.h"
#include "engine/module_classes.h"
#include "engine/voice_layout.h"
#include "framework/linear_segment.h"
#include "framework/voice_base.h"
#include "sources/envelope_adsfr.h"
#include "sources/envelope_five_point.h"
#include "sources/glide.h"
#include "sources/lfo.h"
#include "sources/osc_analog.h"
#include "sources/osc_audio_input.h"
#include "sources/osc_noise.h"
#include "sources/osc_wavetable.h"
#include "sources/voice_lfo.h"

class EngineServices;
class QuendrixGlo_c;
class VoiceLayerServices;
struct LayerControls_s;
class VariatorTone_c;
class WaveROM3_c;

// What the engine hands a voice before QuendrixTone_c::Setup: its shared control streams (each of at
// least kControlStreamLength floats), the four wave modules, the host input pair and the layer
// services.
struct QuendrixVoiceLinks_s {
    float* controlStreams[kVoiceControlStreams] = {};
    WaveROM3_c* waveModules[4] = {};
    float* const* inputPair = nullptr;
    VoiceLayerServices* layers = nullptr;
    // Leading bytes of every sync-bit row known to be zero, kept beside the shared sync table;
    // null: unknown, the rows of a silent source are cleared every chunk.
    int32_t* syncBytesClear = nullptr;
};

class QuendrixTone_c : public Tone_c {
public:
    static constexpr int32_t kGeneratorSlots = 4;
    static constexpr int32_t kFilterSlots = 2;
    static constexpr int32_t kEnvelopeSlots = 8;
    static constexpr int32_t kLfos = 4;
    static constexpr int32_t kSimpleLfos = 2;
    static constexpr int32_t kMatrixRowsEvaluated = 16;
    // Envelope slots 0..3 shape the generators' levels; then come the modulation envelope, the two
    // filters' envelopes and the amplitude envelope. From the modulation envelope on, an envelope's
    // times take matrix modulation.
    static constexpr int32_t kModEnvelopeSlot = 4;
    static constexpr int32_t kFirstFilterEnvelopeSlot = 5;
    static constexpr int32_t kAmpEnvelopeSlot = 7;
    static constexpr int32_t kTimedEnvelopes = kEnvelopeSlots - kModEnvelopeSlot;
    // The modulation inputs of an envelope's times: attack, decay, release.
    static constexpr int32_t kEnvelopeTimeInputs = 3;
    // Cells 0..12 move with the voice; the two simple LFOs' cells 13 and 14 are never read.
    static constexpr int32_t kMovingCells = 13;
    static constexpr int32_t kGlideCell = 8;
    static constexpr int32_t kFirstLfoCell = 9;
    // The values of a slot's type parameter that select a module ("Gen 0 Type", "Var 0 Type",
    // "Env 0 Type"); the layout's rows give each module its value.
    static constexpr int32_t kGeneratorTypes = 4;
    static constexpr int32_t kFilterTypes = 4;
    static constexpr int32_t kEnvelopeTypes = 2;

    QuendrixTone_c();
    ~QuendrixTone_c() override;

    // Before Setup: the engine's streams, wave modules, input pair and layer services.
    void SetLinks(const QuendrixVoiceLinks_s& links);
    // Once, when the engine opens: binds the base's destination copies and every module to the
    // engine, the sync-bit table and the control streams. Nothing without an engine or sync table.
    void Setup(EngineServices* engine, QuendrixGlo_c* global, uint8_t* const* syncTable, int32_t voiceIndex);

    void StartNote(int32_t layer, NoteC_c note, bool taken, bool legato) override;
    // The modulators' falls start from their cells' values as they stand.
    void FadeOut() override;
    bool Render(int32_t frames) override;
    // The drift depth of the eight drifting generators from "AnaDri" of the current row.
    void ApplyDrift();

    // The voice's module of a class and row order, as the engine registers its module rows: the
    // slot number for generators, panners, filters and envelopes; 0 for the glide; 0..3 for the
    // LFOs and their fade-ins (EnvDAD); the simple LFOs at the orders module_rows.h names (inside
    // the LFOs, then the voice's two own). Null for anything else.
    Part_c* GetModule(ModuleClass_e module, int32_t order);

    // What a note start chose.
    Generator_c* GetActiveGenerator(int32_t slot) const { return InRange(slot, kGeneratorSlots) ? activeGenerator[slot] : nullptr; }
    VariatorTone_c* GetActiveFilter(int32_t slot) const { return InRange(slot, kFilterSlots) ? activeFilter[slot] : nullptr; }
    Modulator_c* GetActiveEnvelope(int32_t slot) const { return InRange(slot, kEnvelopeSlots) ? activeEnvelope[slot] : nullptr; }
    // A cell as it stands now (an unread LFO's value brought up to date first).
    const LinearSegment_s& GetCell(int32_t cell) const;
    // The 15 segment cells, for the engine's diagnostics and tests, brought up to date.
    LinearSegment_s* GetCells();
    const float* GetLiveValues() const { return live; }
    float* GetControlStream(int32_t index) const { return InRange(index, kVoiceControlStreams) ? streams[index] : nullptr; }
    EngineServices* GetEngine() const { return engine; }
    QuendrixGlo_c* GetGlobal() const { return global; }
    int32_t GetTickPhase() const { return tickPhase; }
    bool IsSeries() const { return series != 0; }

    // The modules, for the engine and tests.
    AdvLFO_c lfo[kLfos];
    LFOSimp_c simpleLfo[kSimpleLfos];
    OscDigital3_c wavetable[kGeneratorSlots];
    OscAnalog3_c analog[kGeneratorSlots];
    OscNoiseWPB_c noise[kGeneratorSlots];
    OscIn_c audioInput;
    Pan_c panner[kGeneratorSlots];
    Env5s_c fiveStage[kEnvelopeSlots];
    EnvADSFR_c adsfr[kEnvelopeSlots];
    RampGlide_c glide;
    FilterSaturator_c saturator[kFilterSlots];
    FilterMoog_c silk[kFilterSlots];
    FilterSV3_c cream[kFilterSlots];
    FilterXM_c scream[kFilterSlots];
    FilterCM_c comb[kFilterSlots];

private:
    // The control streams of one generator slot and of one filter slot, found in the layout's
    // stream table when the links arrive.
    struct GeneratorStreams_s {
        float* level = nullptr;
        float* pitch = nullptr;
        float* symmetry = nullptr;
        float* balance = nullptr;  // the slot's panner
    };
    struct FilterStreams_s {
        float* cutoff = nullptr;
        float* resonance = nullptr;
        float* level = nullptr;
        float* pan = nullptr;
        float* drive = nullptr;  // the slot's saturator
    };

    static constexpr bool InRange(int32_t i, int32_t n) { return i >= 0 && i < n; }
    // A control value that went wrong (NaN, infinite) takes the fallback instead.
    static float Finite(float x, float fallback) { return std::isfinite(x) ? x : fallback; }
    Part_c* ChildModule(ModuleClass_e module, int32_t slot);
    Generator_c* GeneratorModule(ModuleClass_e module, int32_t slot);
    VariatorTone_c* FilterModel(ModuleClass_e module, int32_t slot);
    // All four generators' unison renders side by side when they can (see AnalogUnisonSet_c).
    void RenderAnalogSet(AnalogUnisonSet_c& set, int32_t frames, const Parameter_c* row);
    Modulator_c* ModulatorModule(ModuleClass_e module, int32_t slot);
    void SelectModules(const Parameter_c* row);
    void WriteBlockBase(const Parameter_c* row, const LayerControls_s& controls);
    void RunControlLoop(int32_t ticks, const Parameter_c* row, const LayerControls_s& controls);
    void WriteStreams(int32_t index, float bend);
    void RepeatStreams(int32_t index, int32_t count);
    // Calls repeat with each stream WriteStreams writes.
    template <typename Repeat>
    void ForEachTickStream(Repeat&& repeat);
    void NoteUsedSlots(const Parameter_c* row);
    void NoteTickDestinations();
    void PlanCopiedStreams(int32_t ticks);
    void NextSegmentOf(int32_t cell);
    void FillRemainingStreams(int32_t from, int32_t ticks);
    void NoteUnreadLfoCells();
    void NoteUsedRowAmounts();
    void ClearEnvelopeTimeInputs();
    void CatchUpCell(int32_t cell) const;
    void CatchUpCells() const;

    Generator_c* activeGenerator[kGeneratorSlots] = {};
    VariatorTone_c* activeFilter[kFilterSlots] = {};
    Modulator_c* activeEnvelope[kEnvelopeSlots] = {};

    float* streams[kVoiceControlStreams] = {};
    GeneratorStreams_s generatorStreams[kGeneratorSlots];
    FilterStreams_s filterStreams[kFilterSlots];

    // The module each type value selects per slot; null where the value selects none (the audio
    // input serves slot 0 only), which keeps the slot's previous choice.
    Generator_c* generatorChoice[kGeneratorSlots][kGeneratorTypes] = {};
    VariatorTone_c* filterChoice[kFilterSlots][kFilterTypes] = {};
    Modulator_c* envelopeChoice[kEnvelopeSlots][kEnvelopeTypes] = {};
    // Every module a type value selects, in child order: a new selection disables them all first.
    Part_c* selectable[kVoiceChildren] = {};
    int32_t selectableCount = 0;

    // Observing a cell brings it up to date (CatchUpCell), hence mutable.
    mutable LinearSegment_s cells[kVoiceSegmentCells];
    // The LFO cells (a bit per LFO) that no modulation row of the note reads: only the LFO's own
    // hand-over writes them, with a fresh value, so their ticks are counted rather than stepped,
    // and the steps are made, in the same order, only when someone looks at the cell.
    uint8_t unreadLfoCells = 0;
    mutable int32_t pendingTicks[kLfos] = {};

    // The live destination values, grouped by kind as LiveValue_e places them.
    float live[kLiveDestinationValues] = {};
    float blockBase[kLiveDestinationValues] = {};

    float filterEnvelopeFactor[kFilterSlots] = {};
    uint8_t series = 0;
    // The slots whose modules read their control streams in this chunk (a generator or filter
    // that is off reads none but the filter's level and pan): only those streams are written.
    uint8_t generatorOn[kGeneratorSlots] = {};
    uint8_t filterOn[kFilterSlots] = {};
    // The slots whose generator is on, in slot order, for the streams written at every tick.
    uint8_t playingGenerators[kGeneratorSlots] = {};
    int32_t playingGeneratorCount = 0;
    // What the note's control-rate rows change at every tick: a bit per live value, and whether
    // they reach anything else (an envelope's times, a row's depth).
    uint32_t tickLiveDestinations = 0;
    uint8_t tickOtherDestinations = 0;
    // Whether the note has control-rate rows at all; without, a tick applies none.
    uint8_t controlRows = 1;
    // The matrix rows whose amount the note's lists read or change (a bit per row): only those
    // amounts are looked up at every chunk.
    uint32_t usedRowAmounts = (1u << kMatrixRowsEvaluated) - 1u;
    // The streams that copy a live value (symmetry, panner balance, filter pan, resonance, drive)
    // and that a control-rate row changes: written at every tick. The others are filled once per
    // chunk, their value holding through it.
    struct CopiedStream_s {
        float* stream;
        int32_t value;
        float fallback;
    };
    static constexpr int32_t kCopiedStreamsMax = 2 * kGeneratorSlots + 3 * kFilterSlots;
    CopiedStream_s tickCopies[kCopiedStreamsMax] = {};
    int32_t tickCopyCount = 0;
    // The envelope-time inputs of the timed envelopes, fixed for the voice's life.
    float* envelopeTimeInputs[kTimedEnvelopes][kEnvelopeTimeInputs] = {};
    // Whether a row of the note reaches an envelope-time input: only then are they cleared at
    // every chunk (the others stay at the zero the note start left).
    uint8_t envelopeTimesModulated = 1;

    EngineServices* engine = nullptr;
    QuendrixGlo_c* global = nullptr;
    VoiceLayerServices* layers = nullptr;
    int32_t* syncBytesClear = nullptr;
    WaveROM3_c* waveModules[kGeneratorSlots] = {};
    float* const* inputPair = nullptr;

    float pitchVariation[kGeneratorSlots] = {};
    float symmetryVariation = 0.0f;
    float levelVariation[kGeneratorSlots] = {1.0f, 1.0f, 1.0f, 1.0f};
    float cutoffVariation[kFilterSlots] = {};
    float resonanceVariation[kFilterSlots] = {};

    float smoothedCutoff[kFilterSlots] = {};

    uint8_t envelopeInverted[kFilterSlots] = {};
    uint8_t firstRenderPending = 0;
    float envelopeDepth[kFilterSlots] = {};

    // The excess of ticks rendered over frames asked, in samples.
    int32_t tickPhase = 0;
    // The layer whose modules were chosen last; a voice taken by another layer chooses afresh.
    int32_t selectedLayer = -1;
    // A fallback source value for layers that publish no address.
    float zeroSource = 0.0f;
};
