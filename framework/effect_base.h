// VariatorInst_c: base of the layer effects: up to four extra input buses and an optional level meter that the
// editor draws from the idle side; and StereoBlock_c, the frame of one stereo block every layer
// effect renders in.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/audio_bus.h"
#include "framework/processor_base.h"

// A meter that an effect keeps up to date: the effect writes the peak and the hold counter, the
// meter turns them into an LED value and posts it to the editor five times a second.
struct LevelMeter_s {
    // LED thresholds of the peak, from the top LED down.
    static constexpr float kThresholds[8] = {1.0f, 0.71f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f};

    EngineServices* owner = nullptr;       // the engine the LED value is posted to
    const char* name = nullptr;   // identifies the meter to the editor (not owned)
    int32_t number = 0;           // the parameter number the editor shows the LED value on
    float peak = 0.0f;
    double ledValue = 0.0;        // read on the idle side through the posted address
    int32_t holdSamples = 0;      // the peak holds while above 0
    int32_t countdownSamples = 0; // until the next post
    int32_t ledCount = 8;
    double scale = 1.0;
};

class VariatorInst_c : public VariatorBase_c {
public:
    static constexpr int32_t kExtraInputs = 4;

    VariatorInst_c() = default;
    ~VariatorInst_c() override;

    // Extra input 0..3; any other index is ignored.
    virtual void SetInput(int32_t index, InBuffer2_c* bus);
    // Advances the level meter by the frames when there is one (see the implementation).
    virtual void UpdateMeter(int32_t frames);
    virtual void AccumulateSampleSum(float*& cursor, float a, float b);
    virtual void WriteSampleSum(float*& cursor, float a, float b);

    InBuffer2_c* GetExtraInput(int32_t index) const;
    // Takes ownership of a meter (none attaches one in this product).
    void AttachLevelMeter(std::unique_ptr<LevelMeter_s> meter) { levelMeter = std::move(meter); }
    LevelMeter_s* GetLevelMeter() const { return levelMeter.get(); }

protected:
    std::unique_ptr<LevelMeter_s> levelMeter;
    InBuffer2_c* extraInputs[kExtraInputs] = {};
};

// How a layer effect reads its input bus.
enum class StereoRead_e : uint8_t {
    kPair,             // the pair; a mono bus hands out its one channel as both
    kOneUnlessStereo,  // the first channel alone, unless the bus holds stereo content
    kOneIfMono,        // the first channel alone, only when the bus holds mono content
};

// One block of a layer effect, as a scope: it enters the busy handshake (Part_c::BeginProcessing),
// Open takes the input's read cursors and opens the output's stereo write, and on leaving it commits
// an open write and then leaves the handshake. An input read as one channel gives inR = inL.
//     StereoBlock_c block(*this, frames);
//     if (!block.Open(StereoRead_e::kPair))
//         return;
//     ...render from block.inL / inR into block.outL / outR...
class StereoBlock_c {
public:
    StereoBlock_c(Part_c& effect, int32_t frames)
        : module(effect), entered(effect.BeginProcessing()), input(effect.GetInputBus()),
          output(effect.GetOutput(true)), frames(frames)
    {
    }
    ~StereoBlock_c()
    {
        if (open)
            monoWrite ? output->EndWrite() : output->EndWriteStereo();
        if (entered)
            module.EndProcessing();
    }
    StereoBlock_c(const StereoBlock_c&) = delete;
    StereoBlock_c& operator=(const StereoBlock_c&) = delete;

    // Inside the handshake: the module is enabled.
    bool Entered() const { return entered; }
    // Inside the handshake, active, with both buses and frames to render.
    bool Ready() const { return entered && module.IsActive() && input && output && frames > 0; }
    // Ready, then the cursors (OpenCursors).
    bool Open(StereoRead_e read) { return Ready() && OpenCursors(read); }
    // Inside the handshake with both buses: the input's read cursors, then the output's stereo
    // write. False, with nothing opened, when a bus refuses a cursor.
    bool OpenCursors(StereoRead_e read);
    // The same for effects that keep a mono input mono: the input's one channel (inL) and a mono
    // write on the output (outL), committed as such.
    bool OpenMonoCursors();

    Part_c& module;
    const bool entered;
    InBuffer2_c* const input;
    InBuffer2_c* const output;
    const int32_t frames;
    float* inL = nullptr;
    float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    bool oneChannel = false;  // the input was read as one channel
    bool open = false;        // the output's write is open, to be committed on leaving
    bool monoWrite = false;   // the open write is a mono one
};
