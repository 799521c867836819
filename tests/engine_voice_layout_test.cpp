// The voice against its layout: the module at every child position, the type value that selects
// it, the cell it drives and the stream that carries each of its controls.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "engine/global_part_parameters.h"
#include "engine/modulation_matrix.h"
#include "engine/module_rows.h"
#include "engine/voice_layout.h"
#include "tests/support/engine_voice_fixture.h"

namespace {

using enum ModuleClass_e;

// The voice holds, at every child position, a module of the class its row names.
TEST(VoiceLayout, EveryChildIsAModuleOfTheClassItsRowNames)
{
    QuendrixTone_c voice;
    const auto children = GetVoiceChildren();
    ASSERT_EQ(static_cast<int32_t>(children.size()), kVoiceChildren);
    ASSERT_EQ(voice.GetChildCount(), kVoiceChildren);
    std::set<const Part_c*> distinct;
    for (size_t i = 0; i < children.size(); ++i) {
        const VoiceChild_s& c = children[i];
        SCOPED_TRACE(testing::Message() << "child " << int(c.child));
        EXPECT_EQ(c.child, static_cast<int32_t>(i));
        Part_c* module = voice.GetChild(c.child);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->GetModuleCode(), GetModuleClassInfo(c.module).code);
        distinct.insert(module);
    }
    EXPECT_EQ(distinct.size(), children.size());
}

TEST(VoiceLayout, SlotTypesSelectOneModuleEach)
{
    std::map<std::pair<int32_t, int32_t>, ModuleClass_e> generators, filters, envelopes;
    for (const VoiceChild_s& c : GetVoiceChildren()) {
        const auto key = std::make_pair<int32_t, int32_t>(c.slot, c.typeValue);
        switch (c.module) {
        case kOscAnalog3:
        case kOscDigital3:
        case kOscNoiseWPB:
        case kOscIn:
            EXPECT_TRUE(generators.emplace(key, c.module).second);
            break;
        case kFilterMoog:
        case kFilterSV3:
        case kFilterXM:
        case kFilterCM:
            EXPECT_TRUE(filters.emplace(key, c.module).second);
            break;
        case kEnvADSFR:
        case kEnv5s:
            EXPECT_TRUE(envelopes.emplace(key, c.module).second);
            break;
        default:
            EXPECT_EQ(c.typeValue, -1);
        }
    }
    EXPECT_EQ(generators.size(), 13u);  // three types per slot, the audio input on slot 0 only
    EXPECT_EQ(generators.at({0, 3}), kOscIn);
    EXPECT_EQ(generators.count({1, 3}), 0u);
    EXPECT_EQ(filters.size(), 8u);
    EXPECT_EQ(filters.at({1, 0}), kFilterMoog);
    EXPECT_EQ(filters.at({0, 3}), kFilterCM);
    EXPECT_EQ(envelopes.size(), 16u);
    EXPECT_EQ(envelopes.at({7, 0}), kEnvADSFR);
    EXPECT_EQ(envelopes.at({7, 1}), kEnv5s);
}

TEST(VoiceLayout, FifteenCellsWithBothEnvelopeKindsSharingTheirSlots)
{
    std::map<int32_t, std::set<ModuleClass_e>> cells;
    for (const VoiceChild_s& c : GetVoiceChildren())
        if (c.cell >= 0)
            cells[c.cell].insert(c.module);
    ASSERT_EQ(cells.size(), static_cast<size_t>(kVoiceSegmentCells));
    EXPECT_EQ(cells.rbegin()->first, 14);
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_EQ(cells[k], (std::set<ModuleClass_e>{kEnvADSFR, kEnv5s})) << "cell " << k;
    EXPECT_EQ(cells[8], std::set<ModuleClass_e>{kRampGlide});
    // The matrix reads the LFOs and envelopes from the cells they drive.
    for (const VoiceChild_s& c : GetVoiceChildren()) {
        if (c.module == kAdvLFO) {
            EXPECT_EQ(FindModulationSource(13 + c.slot)->cell, c.cell);
        }
        if (c.module == kEnvADSFR) {
            EXPECT_EQ(FindModulationSource(17 + c.slot)->cell, c.cell);
        }
    }
}

TEST(VoiceLayout, EveryVoiceModuleHasARowOfThirtyTwo)
{
    for (const VoiceChild_s& c : GetVoiceChildren()) {
        const int32_t order = c.module == kLFOSimp ? kVoiceSimpleLfoOrder + c.slot : c.slot;
        const EngineModuleRow_s* row = FindEngineModuleRow(c.module, order);
        ASSERT_NE(row, nullptr) << "child " << int(c.child);
        EXPECT_EQ(row->objects, 32) << "child " << int(c.child);
    }
}

// A modulator told to fade out writes its fall into its own cell and no other: the cell its row
// names. The cells the voice moves by name are the ones the rows give the glide and the LFOs.
TEST(VoiceLayout, EachModulatorDrivesTheCellItsRowNames)
{
    QuendrixTone_c voice;
    for (const VoiceChild_s& c : GetVoiceChildren()) {
        SCOPED_TRACE(testing::Message() << "child " << int(c.child));
        LinearSegment_s* cells = voice.GetCells();
        for (int32_t k = 0; k < kVoiceSegmentCells; ++k)
            cells[k] = {1.0f, 0.0f, kSegmentHold};
        voice.GetChild(c.child)->FadeOut();
        std::set<int32_t> written;
        for (int32_t k = 0; k < kVoiceSegmentCells; ++k)
            if (cells[k].ticksLeft != kSegmentHold || cells[k].step != 0.0f)
                written.insert(k);
        EXPECT_EQ(written, c.cell < 0 ? std::set<int32_t>{} : std::set<int32_t>{c.cell});

        if (c.module == kRampGlide) {
            EXPECT_EQ(c.cell, QuendrixTone_c::kGlideCell);
        }
        if (c.module == kAdvLFO) {
            EXPECT_EQ(c.cell, QuendrixTone_c::kFirstLfoCell + c.slot);
        }
        // Only the simple LFOs' cells stand still.
        if (c.cell >= 0) {
            EXPECT_EQ(c.cell >= QuendrixTone_c::kMovingCells, c.module == kLFOSimp);
        }
    }
}

// The slot parameter of the module's role selects it with the type value its row gives.
TEST(VoiceLayout, EachTypeValueSelectsTheModuleItsRowNames)
{
    EngineVoiceRig rig;
    QuendrixTone_c& v = *rig.voices[0];
    for (const VoiceChild_s& c : GetVoiceChildren()) {
        if (c.typeValue < 0)
            continue;
        SCOPED_TRACE(testing::Message() << "child " << int(c.child));
        const Part_c* chosen = nullptr;
        switch (c.module) {
        case kOscAnalog3:
        case kOscDigital3:
        case kOscNoiseWPB:
        case kOscIn:
            rig.Set(0, kGloGenerators[c.slot].type, c.typeValue);
            rig.Start(0, 0, 60);
            chosen = v.GetActiveGenerator(c.slot);
            break;
        case kFilterMoog:
        case kFilterSV3:
        case kFilterXM:
        case kFilterCM:
            rig.Set(0, kGloFilters[c.slot].type, c.typeValue);
            rig.Start(0, 0, 60);
            chosen = v.GetActiveFilter(c.slot);
            break;
        default:
            rig.Set(0, kGloEnvelope0Type + c.slot, c.typeValue);
            rig.Start(0, 0, 60);
            chosen = v.GetActiveEnvelope(c.slot);
        }
        EXPECT_EQ(chosen, v.GetChild(c.child));
        EXPECT_TRUE(v.GetChild(c.child)->IsEnabled());
    }
}

// Every slot gets its own input, so a stream written for the wrong slot or content shows. The
// value each stream must carry is the voice's live value of the same target and slot, composed
// as the render composes it.
TEST(VoiceLayout, EachStreamCarriesTheValueItsRowNames)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.UseEverySlot(0);
    QuendrixTone_c& v = *rig.voices[0];
    FakeVoiceLayers::Layer_s& layer = rig.layers.layers[0];
    for (int32_t g = 0; g < QuendrixTone_c::kGeneratorSlots; ++g) {
        rig.Set(0, kGloGenerators[g].level, -30 - 10 * g);
        v.panner[g].SetValue(0, Pan_c::kPan, 20 * g - 30);
        // CC16..CC19 into the generators' pitch (rows 0..3) and symmetry (rows 4..7).
        layer.sources[9 + g] = 0.1f * static_cast<float>(g + 1);
        for (int32_t row : {g, 4 + g}) {
            rig.Set(0, kMatrixSourceBase + row, 9 + g);
            rig.Set(0, kMatrixAmountBase + row, 10000);
        }
        rig.Set(0, kMatrixDestinationBase + g, 4 * g + 1);      // "Osc g$Pitch"
        rig.Set(0, kMatrixDestinationBase + 4 + g, 4 * g + 2);  // "Osc g$Symmetry"
    }
    for (int32_t k = 0; k < QuendrixTone_c::kFilterSlots; ++k) {
        const GlobalFilterSlot_s& slot = kGloFilters[k];
        rig.Set(0, slot.type, 0);  // the ladder model, whose resonance is set below
        rig.Set(0, slot.envelopeDepth, 0);
        rig.Set(0, slot.velocityToCutoff, 20 + 40 * k);
        rig.Set(0, slot.pan, 100 * k - 50);
        v.silk[k].SetValue(0, FilterMoog_c::kResonance, 20 + 40 * k);
        v.saturator[k].SetValue(0, FilterSaturator_c::kIntense, 30 + 40 * k);
    }
    rig.Set(0, kGloFilterBalance, 50);
    rig.Start(0, 0, 60);
    rig.Render(4 * kEngineBlockSize);
    ASSERT_FALSE(v.IsSeries());

    const float* live = v.GetLiveValues();
    auto liveOf = [&](DestinationTarget_e target, int32_t slot) {
        for (const ModulationDestination_s& d : GetModulationDestinationList())
            if (d.target == target && (d.slot == slot || slot < 0))
                return live[d.liveSlot];
        ADD_FAILURE() << "no live value of target " << int(target) << " slot " << slot;
        return 0.0f;
    };
    using enum DestinationTarget_e;
    auto expected = [&](const VoiceStream_s& s) -> float {
        const float amp = liveOf(kVoiceLevel, -1) * v.GetCell(QuendrixTone_c::kAmpEnvelopeSlot).value;
        const float balance = liveOf(kFilterBalance, -1);
        const float glide = v.GetCell(QuendrixTone_c::kGlideCell).value;
        switch (s.content) {
        case StreamContent_e::kGeneratorLevel: return liveOf(kGeneratorLevel, s.slot) * v.GetCell(s.slot).value;
        case StreamContent_e::kGeneratorPitch:
            return liveOf(kMainPitch, -1) + glide + liveOf(kGeneratorPitch, s.slot);
        case StreamContent_e::kGeneratorSymmetry: return liveOf(kGeneratorSymmetry, s.slot);
        case StreamContent_e::kPannerBalance: return liveOf(kPannerBalance, s.slot);
        case StreamContent_e::kFilterCutoff: return liveOf(kFilterCutoff, s.slot);
        case StreamContent_e::kFilterResonance: return liveOf(kFilterResonance, s.slot);
        case StreamContent_e::kFilterLevel: return (s.slot == 0 ? 1.0f + balance : 1.0f - balance) * amp;
        case StreamContent_e::kFilterPan: return liveOf(kFilterPan, s.slot);
        case StreamContent_e::kSaturatorDrive: return liveOf(kSaturatorDrive, s.slot);
        }
        return 0.0f;
    };

    const auto streams = GetVoiceStreams();
    ASSERT_EQ(static_cast<int32_t>(streams.size()), kVoiceControlStreams);
    std::map<StreamContent_e, std::set<float>> perContent;
    for (size_t i = 0; i < streams.size(); ++i) {
        const VoiceStream_s& s = streams[i];
        SCOPED_TRACE(testing::Message() << "stream " << int(s.stream));
        EXPECT_EQ(s.stream, static_cast<int32_t>(i));
        EXPECT_EQ(FindVoiceStream(s.content, s.slot), s.stream);
        const float want = expected(s);
        EXPECT_NEAR(rig.streamMemory[s.stream][kControlStreamLength - 1], want, 1e-5f * (1.0f + std::fabs(want)));
        perContent[s.content].insert(want);
    }
    // The inputs differ per slot, so no two slots of a content share a value.
    for (const auto& [content, values] : perContent) {
        size_t slots = 0;
        for (const VoiceStream_s& s : streams)
            slots += s.content == content ? 1u : 0u;
        EXPECT_EQ(values.size(), slots) << "content " << int(content);
    }
}

// A slot that is off has no reader of its streams: the voice leaves them as they are and writes
// them again from the first chunk after the slot is switched on.
TEST(VoiceLayout, OnlySlotsThatPlayHaveTheirStreamsWritten)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Start(0, 0, 60);
    auto renderOverSentinels = [&rig] {
        for (auto& s : rig.streamMemory)
            std::fill(std::begin(s), std::end(s), std::nanf(""));
        rig.Render(kEngineBlockSize);
    };
    using enum StreamContent_e;
    auto written = [&rig](StreamContent_e content, int32_t slot) {
        return std::isfinite(rig.streamMemory[FindVoiceStream(content, slot)][0]);
    };

    renderOverSentinels();
    for (int32_t g = 0; g < QuendrixTone_c::kGeneratorSlots; ++g)
        for (StreamContent_e content : {kGeneratorLevel, kGeneratorPitch, kGeneratorSymmetry, kPannerBalance}) {
            SCOPED_TRACE(testing::Message() << "generator " << g << " content " << int(content));
            EXPECT_EQ(written(content, g), g == 0);
        }
    for (int32_t k = 0; k < QuendrixTone_c::kFilterSlots; ++k) {
        SCOPED_TRACE(testing::Message() << "filter " << k);
        // The bypass of a filter that is off still reads its level and pan.
        EXPECT_TRUE(written(kFilterLevel, k));
        EXPECT_TRUE(written(kFilterPan, k));
        for (StreamContent_e content : {kFilterCutoff, kFilterResonance, kSaturatorDrive})
            EXPECT_EQ(written(content, k), k == 0) << int(content);
    }

    rig.Set(0, kGloGenerators[2].on, 1);
    rig.Set(0, kGloFilters[1].on, 1);
    renderOverSentinels();
    for (StreamContent_e content : {kGeneratorLevel, kGeneratorPitch, kGeneratorSymmetry, kPannerBalance})
        EXPECT_TRUE(written(content, 2)) << int(content);
    for (StreamContent_e content : {kFilterCutoff, kFilterResonance, kSaturatorDrive})
        EXPECT_TRUE(written(content, 1)) << int(content);
    EXPECT_FALSE(written(kGeneratorLevel, 1));
}

// Matrix row 0 of layer 0: LFO 1 into filter 1's pan, a control-rate row, at a raw amount.
void RouteLfo1ToFilter1Pan(EngineVoiceRig& rig, int32_t amount)
{
    constexpr int32_t kLfo1Source = 13;
    constexpr int32_t kFilter1PanDestination = 18;
    rig.Set(0, kMatrixSourceBase, kLfo1Source);
    rig.Set(0, kMatrixDestinationBase, kFilter1PanDestination);
    rig.Set(0, kMatrixAmountBase, amount);
}

// A stream that copies a live value holds it through the chunk unless a control-rate row moves
// that value; then it follows the row tick by tick.
TEST(VoiceLayout, CopiedStreamsFollowControlRateRowsTickByTick)
{
    for (bool routed : {false, true}) {
        SCOPED_TRACE(routed ? "LFO 1 into filter 1's pan" : "no row");
        EngineVoiceRig rig;
        rig.UsePlainPatch(0);
        if (routed)
            RouteLfo1ToFilter1Pan(rig, 10000);
        rig.Start(0, 0, 60);
        QuendrixTone_c& v = *rig.voices[0];
        rig.Render(8 * kEngineBlockSize);
        const float* pan = rig.streamMemory[FindVoiceStream(StreamContent_e::kFilterPan, 0)];
        const int32_t last = kControlStreamLength - 1;
        const float livePan = v.GetLiveValues()[kLiveFilterPan];
        // The last tick's value is the live value the voice ended the chunk with.
        EXPECT_EQ(pan[last], livePan);
        std::set<float> values(pan, pan + kControlStreamLength);
        if (routed)
            EXPECT_GT(values.size(), 4u);
        else
            EXPECT_EQ(values.size(), 1u);
    }
}

// Every stream of a playing slot is written for exactly the ticks of a chunk, from one tick to
// nine (every remainder of the fills by four and by two), in chunks that do and do not end on a
// tick: the ticks past the chunk keep what they held. A stream that copies a live value holds it
// at every tick; the others hold a held note's value at every tick. With a control-rate row (into
// filter 1's pan, at amount 0) every tick is computed; without, the first tick is copied on.
TEST(VoiceLayout, ChunksWriteEveryStreamForTheirTicksAlone)
{
    using enum StreamContent_e;
    const auto copiesOf = [](StreamContent_e content, int32_t slot) {
        switch (content) {
        case kGeneratorSymmetry: return kLiveGeneratorSymmetry + slot;
        case kPannerBalance: return kLivePannerBalance + slot;
        case kFilterResonance: return kLiveFilterResonance + slot;
        case kFilterPan: return kLiveFilterPan + slot;
        case kSaturatorDrive: return kLiveSaturatorDrive + slot;
        default: return -1;
        }
    };
    for (const bool row : {false, true}) {
        SCOPED_TRACE(row ? "control-rate row" : "no row");
        EngineVoiceRig rig;
        rig.UsePlainPatch(0);
        rig.UseEverySlot(0);
        if (row)
            RouteLfo1ToFilter1Pan(rig, 0);
        rig.Start(0, 0, 60);
        QuendrixTone_c& v = *rig.voices[0];
        EXPECT_EQ(v.GetRoutingListLength(Tone_c::kControlAdditive), row ? 1 : 0);
        // Past the attack: the envelopes hold, and so do the streams through a chunk.
        rig.Render(2 * static_cast<int64_t>(EngineVoiceRig::kRate));
        for (int32_t ticks = 1; ticks <= 9; ++ticks) {
            for (const int32_t shorter : {0, 3}) {
                const int32_t frames = ticks * Tone_c::kControlTickFrames - shorter;
                SCOPED_TRACE(testing::Message() << frames << " frames");
                for (auto& s : rig.streamMemory)
                    std::fill(std::begin(s), std::end(s), std::nanf(""));
                rig.Render(frames, frames);
                for (const VoiceStream_s& s : GetVoiceStreams()) {
                    SCOPED_TRACE(testing::Message() << "stream " << s.stream);
                    const float* values = rig.streamMemory[s.stream];
                    const int32_t live = copiesOf(s.content, s.slot);
                    const float want = live >= 0 ? v.GetLiveValues()[live] : values[0];
                    for (int32_t w = 0; w < ticks; ++w)
                        ASSERT_EQ(values[w], want) << "tick " << w;
                    for (int32_t w = ticks; w < kControlStreamLength; ++w)
                        ASSERT_TRUE(std::isnan(values[w])) << "tick " << w;
                }
            }
        }
    }
}

// A control-rate row into an envelope's time applies once per tick on top of the chunk's value,
// never on top of the previous tick's: after a chunk of 32 ticks the input is the LFO's last value
// times the row's full depth.
TEST(VoiceLayout, ControlRateRowsIntoEnvelopeTimesDoNotPileUp)
{
    constexpr int32_t kLfo1Source = 13;
    constexpr int32_t kModEnvelopeAttackDestination = 32;
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Set(0, kMatrixSourceBase, kLfo1Source);
    rig.Set(0, kMatrixDestinationBase, kModEnvelopeAttackDestination);
    rig.Set(0, kMatrixAmountBase, 10000);
    rig.Start(0, 0, 60);
    QuendrixTone_c& v = *rig.voices[0];
    for (int32_t chunk = 0; chunk < 4; ++chunk) {
        rig.Render(kControlStreamLength * 8, kControlStreamLength * 8);
        const float lfo = v.GetCell(QuendrixTone_c::kFirstLfoCell).value;
        const float input = *v.adsfr[QuendrixTone_c::kModEnvelopeSlot].GetModulationInput(0);
        SCOPED_TRACE(testing::Message() << "chunk " << chunk << " LFO " << lfo);
        ASSERT_GT(std::fabs(lfo), 1e-3f);
        EXPECT_NEAR(input, lfo, 1e-5f);
    }
}

}  // namespace
