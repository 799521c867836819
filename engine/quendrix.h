// Quendrix_c: the instrument's plug-in object. One allocation carries the whole sound engine: the
// buses, layers, voices and modules live by value inside it, built here and wired when the host
// opens the plug-in.
#pragma once

#include <cstdint>

#include "framework/audio_bus.h"
#include "plugin/synth.h"

class Quendrix_c : public Synth {
public:
    // VST identifiers accepted as the fxID of preset files; the plug-in's own identifier is last.
    static constexpr const char* kAcceptedIds = "Zrk1,Zrk2,Zrk3";
    static constexpr const char* kProductName = "Zarkel3";
    static constexpr const char* kVersionText = "3.2.1";
    static constexpr const char* kFolderName = "Zarkel3";
    static constexpr int32_t kLayers = 4;
    static constexpr int32_t kVoices = 32;
    static constexpr int32_t kPrograms = 208;
    static constexpr int32_t kMapEntries = 1030;
    static constexpr int32_t kRealParameters = 716;
    static constexpr int32_t kParameterStride = 1280;
    // Folders never listed as banks.
    static constexpr const char* kExcludedBankName = "z patterns arp";

    explicit Quendrix_c(audioMasterCallback audioMaster);
    ~Quendrix_c() override;

    // The last four-character identifier of a comma-separated list; 0 when there is none.
    static VstInt32 LastAcceptedId(const char* list);

    bool IsMultiPresetAccepted() const { return acceptMultiPreset; }

protected:
    // Collects a layer's effect outputs in front of its volume and pan stage.
    InBuffer2_c PreOutBuf;
    // The host's first output pair.
    InBuffer2_c OutBuf;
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
    // A program chunk of multi size offered to a layer may be loaded as a multi.
    bool acceptMultiPreset = false;
};
