// The engine's layer services as a voice reads them: a render chunk's controls in one call give
// what the single reads give, for each layer after MIDI has moved its wheel, volume and pan.
#include <gtest/gtest.h>

#include "engine/voice_layer_services.h"
#include "tests/support/engine_rig.h"

namespace {

TEST(VoiceLayerServices, ControlsAtOnceMatchTheSingleReads)
{
    enginetest::EngineRig rig;
    rig.Midi(0xE0, 0x00, 0x70);  // pitch wheel up
    rig.Midi(0xB0, 7, 40);       // volume
    rig.Midi(0xB0, 10, 100);     // pan
    rig.Render(512);
    SynthVoiceLayers_c services(&rig.Engine());
    services.SetMasterTuning(0.125f);
    bool moved = false;
    for (int32_t layer = -1; layer <= SynthVoiceLayers_c::kLayers; ++layer) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        const LayerControls_s c = services.GetControls(layer);
        EXPECT_EQ(c.pitchWheel, services.GetPitchWheel(layer));
        EXPECT_EQ(c.volume, services.GetVolumeController(layer));
        EXPECT_EQ(c.pan, services.GetPanController(layer));
        EXPECT_EQ(c.masterTuning, 0.125f);
        moved = moved || (c.pitchWheel > 0.0f && c.volume < 0.0f && c.pan > 0.0f);
    }
    EXPECT_TRUE(moved);
}

}  // namespace
