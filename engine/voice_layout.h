// How one voice (QuendrixTone_c) is made: its 50 modules in child order, with the slot each serves,
// the type value that selects it and the segment cell it drives; and its 26 control streams.
#pragma once

#include <cstdint>
#include <span>

#include "engine/module_classes.h"

constexpr int32_t kVoiceChildren = 50;
constexpr int32_t kVoiceSegmentCells = 15;
constexpr int32_t kVoiceControlStreams = 26;
// A stream holds one value per control tick of a render chunk: 256 frames / 8.
constexpr int32_t kControlStreamLength = 32;

struct VoiceChild_s {
    int8_t child;          // 0..49: the order group operations reach the modules in
    ModuleClass_e module;
    int8_t slot;           // generator, filter or envelope slot, LFO (0-based) or simple LFO
    int8_t typeValue;      // the slot type value that selects this module; -1 when always present
    int8_t cell;           // the segment cell it writes; -1 for none
};

enum class StreamContent_e : uint8_t {
    kGeneratorLevel,     // also the audio input's level (slot 0)
    kGeneratorPitch,
    kGeneratorSymmetry,
    kFilterCutoff,
    kFilterResonance,
    kFilterLevel,
    kPannerBalance,
    kFilterPan,
    kSaturatorDrive,
};

struct VoiceStream_s {
    int8_t stream;
    StreamContent_e content;
    int8_t slot;  // generator slot 0..3 or filter slot 0..1
};

std::span<const VoiceChild_s> GetVoiceChildren();
std::span<const VoiceStream_s> GetVoiceStreams();
// The stream of a content and slot; -1 when there is none.
int32_t FindVoiceStream(StreamContent_e content, int32_t slot);
