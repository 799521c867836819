// The oscillator tests' fake voice (see sources_voice_fixture.h).
#include "tests/support/sources_voice_fixture.h"

#include <algorithm>

SourcesVoiceFixture::SourcesVoiceFixture(float rate) : sampleRate(rate)
{
    engine.tuning = &tuning;
    engine.sampleRate = rate;
    for (int32_t k = 0; k < Generator_c::kMaxSubVoices; ++k)
        syncTable[k] = syncBits[k];
    SetControls(1.0f, 0.0f, 1.0f);
}

void SourcesVoiceFixture::SetControls(float l, float p, float w)
{
    std::fill(std::begin(level), std::end(level), l);
    std::fill(std::begin(pitch), std::end(pitch), p);
    std::fill(std::begin(width), std::end(width), w);
}

int32_t SourcesVoiceFixture::AddSlot(Generator_c& generator)
{
    const int32_t slot = slotCount++;
    Slot_s& s = slots[slot];
    s.generator = &generator;
    s.out = std::make_unique<InBuffer2_c>();
    s.out->Setup("slot", kEngineBlockSize, 1, kGuardBlock, true, false);
    generator.AttachToVoice(&engine, syncTable);
    engine.AddRow({&generator});
    generator.SetOutputBuses(s.out.get(), nullptr);
    generator.UpdateActiveAndNotify(kUpdateEnabled);
    return slot;
}

void SourcesVoiceFixture::SetInput(int32_t slot, std::function<float(int64_t)> signal)
{
    Slot_s& s = slots[slot];
    s.in = std::make_unique<InBuffer2_c>();
    s.in->Setup("input", kEngineBlockSize, 1, kGuardBlock, true, false);
    s.signal = std::move(signal);
    s.generator->SetInputBus(s.in.get());
}

std::vector<std::vector<float>> SourcesVoiceFixture::Render(int64_t n, int32_t block)
{
    std::vector<std::vector<float>> result(static_cast<size_t>(slotCount));
    for (auto& r : result)
        r.reserve(static_cast<size_t>(n));
    block = std::clamp(block, 1, kEngineBlockSize);
    for (int64_t done = 0; done < n;) {
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(block, n - done));
        if (beforeBlock)
            beforeBlock(position, frames);
        for (int32_t k = 0; k < slotCount; ++k) {
            Slot_s& s = slots[k];
            if (s.in) {
                s.in->BeginBlock(frames);
                float* p = nullptr;
                if (s.in->BeginWrite(&p, false)) {
                    for (int32_t i = 0; i < frames; ++i)
                        p[i] = s.signal(position + i);
                    s.in->EndWrite();
                }
            }
            s.out->BeginBlock(frames);
            if (spreads[k] > Generator_c::kUnisonThreshold)
                s.generator->RenderUnison(frames, spreads[k]);
            else
                s.generator->Render(frames);
            float* read = nullptr;
            if (s.out->GetReadMono(&read, true) && read)
                result[static_cast<size_t>(k)].insert(result[static_cast<size_t>(k)].end(), read, read + frames);
            else
                result[static_cast<size_t>(k)].insert(result[static_cast<size_t>(k)].end(), static_cast<size_t>(frames), 0.0f);
        }
        position += frames;
        done += frames;
    }
    return result;
}
