// Quendrix_c: the editor's preview pads. The pad on entry kFirstVoiceCountEntry + l plays a C of
// layer l that lies inside the layer's key zone (or the zone's top key when no C does), at velocity
// 100 while pressed.
#include <algorithm>
#include <cstdint>

#include "engine/host_parameter_table.h"
#include "engine/quendrix.h"
#include "framework/note.h"

int32_t Quendrix_c::PreviewKey(int32_t low, int32_t high)
{
    int32_t key = 60;
    if (high < 60)
        key = 48 - 12 * ((59 - high) / 12);
    if (key < low)
        key += 12 * ((low - key - 1) / 12) + 12;
    if (key > high)
        key = high;
    return key;
}

void Quendrix_c::PlayPreviewNote(int32_t id, Note_c note)
{
    const int32_t layer = std::clamp(id - kFirstVoiceCountEntry, 0, kLayers - 1);
    const int32_t key = PreviewKey(synGloIns.GetValue(layer, SynGloIns_c::kNoteLow),
                                   synGloIns.GetValue(layer, SynGloIns_c::kNoteHigh));
    NoteC_c pad;
    pad.key = key;
    pad.velocity = note.velocity != 0 ? 100 : 0;
    pad.channel = 0;
    QueueGuiNote(layer, pad, false);
}
