// The names of the 1030 host-parameter entries, in index order, exactly as the host shows them.
// Hidden entries repeat their labels: "-" and " " serve many, 811..842 reuse the ADSFR labels of
// 202..217 and 226..241, and the five runs of 843..882 all carry the labels of the first.
#include "engine/host_parameter_names.h"

#include <array>

#include "engine/host_parameter_table.h"

namespace {

// Position is the only key: entry i is the i-th literal, so inserting or removing one renames
// every entry after it. The range notes help keep count. Slot families mostly run slot by slot
// within one setting: the eight envelopes of "5s-Env ... Time 1" start at 106, so Amp, the eighth,
// is 113. The generators run the other way, five settings per generator, so "Gen 1 Type" is 454
// and "Gen 2 Type" 459. Too many literals do not compile; too few, as when a lost comma joins two,
// leave a null at the end. One lost and one added elsewhere cancel out, and the names between them
// shift unnoticed.
constexpr std::array<const char*, kHostParameterEntries> kNames{
    // 0-3
    "Ana Osc1 Wave", "Ana Osc2 Wave", "Ana Osc3 Wave", "Ana Osc4 Wave",
    // 4-7
    "Ana Osc1 Symmetry", "Ana Osc2 Symmetry", "Ana Osc3 Symmetry", "Ana Osc4 Symmetry",
    // 8-11
    "Ana Osc1 Sub Osc", "Ana Osc2 Sub Osc", "Ana Osc3 Sub Osc", "Ana Osc4 Sub Osc",
    // 12-15
    "Ana Osc1 Octave", "Ana Osc2 Octave", "Ana Osc3 Octave", "Ana Osc4 Octave",
    // 16-19
    "Ana Osc1 Semitone", "Ana Osc2 Semitone", "Ana Osc3 Semitone", "Ana Osc4 Semitone",
    // 20-23
    "Ana Osc1 Cent", "Ana Osc2 Cent", "Ana Osc3 Cent", "Ana Osc4 Cent",
    // 24-27
    "Ana Osc1 Track", "Ana Osc2 Track", "Ana Osc3 Track", "Ana Osc4 Track",
    // 28-31
    "Dig Osc1 Wave 1", "Dig Osc2 Wave 1", "Dig Osc3 Wave 1", "Dig Osc4 Wave 1",
    // 32-35
    "Dig Osc1 Wave 2", "Dig Osc2 Wave 2", "Dig Osc3 Wave 2", "Dig Osc4 Wave 2",
    // 36-39
    "Dig Osc1 Range 1", "Dig Osc2 Range 1", "Dig Osc3 Range 1", "Dig Osc4 Range 1",
    // 40-43
    "Dig Osc1 Range 2", "Dig Osc2 Range 2", "Dig Osc3 Range 2", "Dig Osc4 Range 2",
    // 44-47
    "Dig Osc1 WaveMix", "Dig Osc2 WaveMix", "Dig Osc3 WaveMix", "Dig Osc4 WaveMix",
    // 48-51
    "Dig Osc1 Octave", "Dig Osc2 Octave", "Dig Osc3 Octave", "Dig Osc4 Octave",
    // 52-55
    "Dig Osc1 Semitone", "Dig Osc2 Semitone", "Dig Osc3 Semitone", "Dig Osc4 Semitone",
    // 56-59
    "Dig Osc1 Cent", "Dig Osc2 Cent", "Dig Osc3 Cent", "Dig Osc4 Cent",
    // 60-63
    "Dig Osc1 Track", "Dig Osc2 Track", "Dig Osc3 Track", "Dig Osc4 Track",
    // 64-71
    "Osc 1 Spread", "Osc 2 Spread", "Osc 3 Spread", "Osc 4 Spread", "Filter 1 Env-Inv", "Filter 2 Env-Inv",
    "Filter 1 Env-Depth", "Filter 2 Env-Depth",
    // 72-73
    "Si Fil 1 Cutoff", "Si Fil 2 Cutoff",
    // 74-75
    "Si Fil 1 Resonance", "Si Fil 2 Resonance",
    // 76-77
    "Si Fil 1 Type", "Si Fil 2 Type",
    // 78-79
    "Si Fil 1 Track", "Si Fil 2 Track",
    // 80-81
    "Cr Fil 1 Cutoff", "Cr Fil 2 Cutoff",
    // 82-83
    "Cr Fil 1 Resonance", "Cr Fil 2 Resonance",
    // 84-87
    "Cr Fil 1 Type", "Cr Fil 2 Type", "Cr Fil 1 Mode", "Cr Fil 2 Mode",
    // 88-89
    "Cr Fil 1 Track", "Cr Fil 2 Track",
    // 90-91
    "Sc Fil 1 Cutoff", "Sc Fil 2 Cutoff",
    // 92-93
    "Sc Fil 1 Resonance", "Sc Fil 2 Resonance",
    // 94-95
    "Sc Fil 1 Type", "Sc Fil 2 Type",
    // 96-97
    "Sc Fil 1 Track", "Sc Fil 2 Track",
    // 98-99
    "Cm Fil 1 Cutoff", "Cm Fil 2 Cutoff",
    // 100-101
    "Cm Fil 1 Resonance", "Cm Fil 2 Resonance",
    // 102-103
    "Cm Fil 1 Track", "Cm Fil 2 Track",
    // 104-105
    "Cm Fil 1 Stereo", "Cm Fil 2 Stereo",
    // 106-113
    "5s-Env O 1 Time 1", "5s-Env O 2 Time 1", "5s-Env O 3 Time 1", "5s-Env O 4 Time 1", "5s-Env Mod Time 1",
    "5s-Env F 1 Time 1", "5s-Env F 2 Time 1", "5s-Env Amp Time 1",
    // 114-121
    "5s-Env O 1 Level 1", "5s-Env O 2 Level 1", "5s-Env O 3 Level 1", "5s-Env O 4 Level 1",
    "5s-Env Mod Level 1", "5s-Env F 1 Level 1", "5s-Env F 2 Level 1", "5s-Env Amp Level 1",
    // 122-129
    "5s-Env O 1 Time 2", "5s-Env O 2 Time 2", "5s-Env O 3 Time 2", "5s-Env O 4 Time 2", "5s-Env Mod Time 2",
    "5s-Env F 1 Time 2", "5s-Env F 2 Time 2", "5s-Env Amp Time 2",
    // 130-137
    "5s-Env O 1 Level 2", "5s-Env O 2 Level 2", "5s-Env O 3 Level 2", "5s-Env O 4 Level 2",
    "5s-Env Mod Level 2", "5s-Env F 1 Level 2", "5s-Env F 2 Level 2", "5s-Env Amp Level 2",
    // 138-145
    "5s-Env O 1 Time 3", "5s-Env O 2 Time 3", "5s-Env O 3 Time 3", "5s-Env O 4 Time 3", "5s-Env Mod Time 3",
    "5s-Env F 1 Time 3", "5s-Env F 2 Time 3", "5s-Env Amp Time 3",
    // 146-153
    "5s-Env O 1 Level 3", "5s-Env O 2 Level 3", "5s-Env O 3 Level 3", "5s-Env O 4 Level 3",
    "5s-Env Mod Level 3", "5s-Env F 1 Level 3", "5s-Env F 2 Level 3", "5s-Env Amp Level 3",
    // 154-161
    "5s-Env O 1 Time 4", "5s-Env O 2 Time 4", "5s-Env O 3 Time 4", "5s-Env O 4 Time 4", "5s-Env Mod Time 4",
    "5s-Env F 1 Time 4", "5s-Env F 2 Time 4", "5s-Env Amp Time 4",
    // 162-169
    "5s-Env O 1 Level 4", "5s-Env O 2 Level 4", "5s-Env O 3 Level 4", "5s-Env O 4 Level 4",
    "5s-Env Mod Level 4", "5s-Env F 1 Level 4", "5s-Env F 2 Level 4", "5s-Env Amp Level 4",
    // 170-177
    "5s-Env O 1 Release Time", "5s-Env O 2 Release Time", "5s-Env O 3 Release Time",
    "5s-Env O 4 Release Time", "5s-Env Mod Release Time", "5s-Env F 1 Release Time",
    "5s-Env F 2 Release Time", "5s-Env Amp Release Time",
    // 178-185
    "5s-Env O 1 Release Level", "5s-Env O 2 Release Level", "5s-Env O 3 Release Level",
    "5s-Env O 4 Release Level", "5s-Env Mod Release Level", "5s-Env F 1 Release Level",
    "5s-Env F 2 Release Level", "5s-Env Amp Release Level",
    // 186-193
    "5s-Env O 1 Pitch Scale", "5s-Env O 2 Pitch Scale", "5s-Env O 3 Pitch Scale", "5s-Env O 4 Pitch Scale",
    "5s-Env Mod Pitch Scale", "5s-Env F 1 Pitch Scale", "5s-Env F 2 Pitch Scale", "5s-Env Amp Pitch Scale",
    // 194-201
    "5s-Env O 1 Velocity Scale", "5s-Env O 2 Velocity Scale", "5s-Env O 3 Velocity Scale",
    "5s-Env O 4 Velocity Scale", "5s-Env Mod Velocity Scale", "5s-Env F 1 Velocity Scale",
    "5s-Env F 2 Velocity Scale", "5s-Env Amp Velocity Scale",
    // 202-209
    "ADSFR O 1 Attack", "ADSFR O 2 Attack", "ADSFR O 3 Attack", "ADSFR O 4 Attack", "ADSFR Mod Attack",
    "ADSFR F 1 Attack", "ADSFR F 2 Attack", "ADSFR Amp Attack",
    // 210-217
    "ADSFR O 1 Decay", "ADSFR O 2 Decay", "ADSFR O 3 Decay", "ADSFR O 4 Decay", "ADSFR Mod Decay",
    "ADSFR F 1 Decay", "ADSFR F 2 Decay", "ADSFR Amp Decay",
    // 218-225
    "ADSFR O 1 Sustain", "ADSFR O 2 Sustain", "ADSFR O 3 Sustain", "ADSFR O 4 Sustain", "ADSFR Mod Sustain",
    "ADSFR F 1 Sustain", "ADSFR F 2 Sustain", "ADSFR Amp Sustain",
    // 226-233
    "ADSFR O 1 Fade", "ADSFR O 2 Fade", "ADSFR O 3 Fade", "ADSFR O 4 Fade", "ADSFR Mod Fade",
    "ADSFR F 1 Fade", "ADSFR F 2 Fade", "ADSFR Amp Fade",
    // 234-241
    "ADSFR O 1 Release", "ADSFR O 2 Release", "ADSFR O 3 Release", "ADSFR O 4 Release", "ADSFR Mod Release",
    "ADSFR F 1 Release", "ADSFR F 2 Release", "ADSFR Amp Release",
    // 242-249
    "ADSFR O 1 Pitch Scale", "ADSFR O 2 Pitch Scale", "ADSFR O 3 Pitch Scale", "ADSFR O 4 Pitch Scale",
    "ADSFR Mod Pitch Scale", "ADSFR F 1 Pitch Scale", "ADSFR F 2 Pitch Scale", "ADSFR Amp Pitch Scale",
    // 250-257
    "ADSFR O 1 Velocity Scale", "ADSFR O 2 Velocity Scale", "ADSFR O 3 Velocity Scale",
    "ADSFR O 4 Velocity Scale", "ADSFR Mod Velocity Scale", "ADSFR F 1 Velocity Scale",
    "ADSFR F 2 Velocity Scale", "ADSFR Amp Velocity Scale",
    // 258-261
    "LFO 1 Delay", "LFO 2 Delay", "LFO 3 Delay", "LFO 4 Delay",
    // 262-265
    "LFO 1 Atack", "LFO 2 Atack", "LFO 3 Atack", "LFO 4 Atack",
    // 266-269
    "LFO 1 Decay", "LFO 2 Decay", "LFO 3 Decay", "LFO 4 Decay",
    // 270-273
    "LFO 1 Wave", "LFO 2 Wave", "LFO 3 Wave", "LFO 4 Wave",
    // 274-277
    "LFO 1 Frequency", "LFO 2 Frequency", "LFO 3 Frequency", "LFO 4 Frequency",
    // 278-281
    "LFO 1 Symmetry", "LFO 2 Symmetry", "LFO 3 Symmetry", "LFO 4 Symmetry",
    // 282-285
    "LFO 1 Phase", "LFO 2 Phase", "LFO 3 Phase", "LFO 4 Phase",
    // 286-289
    "LFO 1 Sync", "LFO 2 Sync", "LFO 3 Sync", "LFO 4 Sync",
    // 290-293
    "LFO 1 Mono", "LFO 2 Mono", "LFO 3 Mono", "LFO 4 Mono",
    // 294-297
    "Delay 1 Wet", "Delay 2 Wet", "Delay 3 Wet", "Delay 4 Wet",
    // 298-301
    "Delay 1 Time", "Delay 2 Time", "Delay 3 Time", "Delay 4 Time",
    // 302-305
    "Delay 1 Feedback", "Delay 2 Feedback", "Delay 3 Feedback", "Delay 4 Feedback",
    // 306-309
    "Delay 1 Filter", "Delay 2 Filter", "Delay 3 Filter", "Delay 4 Filter",
    // 310-313
    "Delay 1 Mod-Rate", "Delay 2 Mod-Rate", "Delay 3 Mod-Rate", "Delay 4 Mod-Rate",
    // 314-317
    "Delay 1 Mod-Depth", "Delay 2 Mod-Depth", "Delay 3 Mod-Depth", "Delay 4 Mod-Depth",
    // 318-321
    "Delay 1 Sync", "Delay 2 Sync", "Delay 3 Sync", "Delay 4 Sync",
    // 322-325
    "Chorus 1 Wet", "Chorus 2 Wet", "Chorus 3 Wet", "Chorus 4 Wet",
    // 326-329
    "Chorus 1 Time", "Chorus 2 Time", "Chorus 3 Time", "Chorus 4 Time",
    // 330-333
    "Chorus 1 Time Spread", "Chorus 2 Time Spread", "Chorus 3 Time Spread", "Chorus 4 Time Spread",
    // 334-337
    "Chorus 1 Rate", "Chorus 2 Rate", "Chorus 3 Rate", "Chorus 4 Rate",
    // 338-341
    "Chorus 1 Rate Spread", "Chorus 2 Rate Spread", "Chorus 3 Rate Spread", "Chorus 4 Rate Spread",
    // 342-345
    "Chorus 1 Spread On/Off", "Chorus 2 Spread On/Off", "Chorus 3 Spread On/Off", "Chorus 4 Spread On/Off",
    // 346-349
    "Chorus 1 Inverse", "Chorus 2 Inverse", "Chorus 3 Inverse", "Chorus 4 Inverse",
    // 350-353
    "Phaser 1 Wet", "Phaser 2 Wet", "Phaser 3 Wet", "Phaser 4 Wet",
    // 354-357
    "Phaser 1 Rate", "Phaser 2 Rate", "Phaser 3 Rate", "Phaser 4 Rate",
    // 358-361
    "Phaser 1 Depth", "Phaser 2 Depth", "Phaser 3 Depth", "Phaser 4 Depth",
    // 362-365
    "Phaser 1 Center", "Phaser 2 Center", "Phaser 3 Center", "Phaser 4 Center",
    // 366-369
    "Phaser 1 Feedback", "Phaser 2 Feedback", "Phaser 3 Feedback", "Phaser 4 Feedback",
    // 370-373
    "Phaser 1 Inverse", "Phaser 2 Inverse", "Phaser 3 Inverse", "Phaser 4 Inverse",
    // 374-377
    "Phaser 1 Stages", "Phaser 2 Stages", "Phaser 3 Stages", "Phaser 4 Stages",
    // 378-381
    "Phaser 1 Stereo", "Phaser 2 Stereo", "Phaser 3 Stereo", "Phaser 4 Stereo",
    // 382-385
    "Flanger 1 Wet", "Flanger 2 Wet", "Flanger 3 Wet", "Flanger 4 Wet",
    // 386-389
    "Flanger 1 Inv.Wet", "Flanger 2 Inv.Wet", "Flanger 3 Inv.Wet", "Flanger 4 Inv.Wet",
    // 390-393
    "Flanger 1 Time", "Flanger 2 Time", "Flanger 3 Time", "Flanger 4 Time",
    // 394-397
    "Flanger 1 Feedback", "Flanger 2 Feedback", "Flanger 3 Feedback", "Flanger 4 Feedback",
    // 398-401
    "Flanger 1 Inv.Feed", "Flanger 2 Inv.Feed", "Flanger 3 Inv.Feed", "Flanger 4 Inv.Feed",
    // 402-405
    "Flanger 1 Stereo", "Flanger 2 Stereo", "Flanger 3 Stereo", "Flanger 4 Stereo",
    // 406-409
    "Flanger 1 Rate", "Flanger 2 Rate", "Flanger 3 Rate", "Flanger 4 Rate",
    // 410-413
    "Flanger 1 Fract", "Flanger 2 Fract", "Flanger 3 Fract", "Flanger 4 Fract",
    // 414-417
    "Flanger 1 TimeDepth", "Flanger 2 TimeDepth", "Flanger 3 TimeDepth", "Flanger 4 TimeDepth",
    // 418-421
    "Flanger 1 Pan Depth", "Flanger 2 Pan Depth", "Flanger 3 Pan Depth", "Flanger 4 Pan Depth",
    // 422-425
    "Dist/Fil 1 Wet", "Dist/Fil 2 Wet", "Dist/Fil 3 Wet", "Dist/Fil 4 Wet",
    // 426-429
    "Dist/Fil 1 Sat", "Dist/Fil 2 Sat", "Dist/Fil 3 Sat", "Dist/Fil 4 Sat",
    // 430-433
    "Dist/Fil 1 Type", "Dist/Fil 2 Type", "Dist/Fil 3 Type", "Dist/Fil 4 Type",
    // 434-437
    "Dist/Fil 1 Cutoff", "Dist/Fil 2 Cutoff", "Dist/Fil 3 Cutoff", "Dist/Fil 4 Cutoff",
    // 438-441
    "Dist/Fil 1 Resonance", "Dist/Fil 2 Resonance", "Dist/Fil 3 Resonance", "Dist/Fil 4 Resonance",
    // 442-445
    "Dist/Fil 1 Rate", "Dist/Fil 2 Rate", "Dist/Fil 3 Rate", "Dist/Fil 4 Rate",
    // 446-449
    "Dist/Fil 1 Depth", "Dist/Fil 2 Depth", "Dist/Fil 3 Depth", "Dist/Fil 4 Depth",
    // 450-453
    "Dist/Fil 1 Level", "Dist/Fil 2 Level", "Dist/Fil 3 Level", "Dist/Fil 4 Level",
    // 454-461
    "Gen 1 Type", "Gen 1 On/Off", "Gen 1 Routing", "Gen 1 Volume", "Gen 1 Balance", "Gen 2 Type",
    "Gen 2 On/Off", "Gen 2 Routing",
    // 462-469
    "Gen 2 Volume", "Gen 2 Balance", "Gen 3 Type", "Gen 3 On/Off", "Gen 3 Routing", "Gen 3 Volume",
    "Gen 3 Balance", "Gen 4 Type",
    // 470-477
    "Gen 4 On/Off", "Gen 4 Routing", "Gen 4 Volume", "Gen 4 Balance", "Filter 1 Type", "Filter 1 On/Off",
    "Filter 1 Route", "Filter 2 Type",
    // 478-485
    "Filter 2 On/Off", "Filter 2 Route", "Filter Balance", "Envelope 1 Type", "Envelope 2 Type",
    "Envelope 3 Type", "Envelope 4 Type", "Envelope 5 Type",
    // 486-493
    "Envelope 6 Type", "Envelope 7 Type", "Envelope 8 Type", "Effect 1 Type1", "Effect 2 Type",
    "Effect 3 Type", "Effect 4 Type", "Effect 1 On/Off",
    // 494-497
    "Effect 2 On/Off", "Effect 3 On/Off", "Effect 4 On/Off", "Master Level",
    // 498-501
    "Lay1 Level", "Lay2 Level", "Lay3 Level", "Lay4 Level",
    // 502-505
    "Lay1 Pan", "Lay2 Pan", "Lay3 Pan", "Lay4 Pan",
    // 506-511
    "Glide Time", "Glide Mode", "Glide Bend", "Glide Time/Rate", "Precision", "Voices",
    // 512-515
    "Reverb 1 Wet", "Reverb 2 Wet", "Reverb 3 Wet", "Reverb 4 Wet",
    // 516-519
    "Reverb 1 Room", "Reverb 2 Room", "Reverb 3 Room", "Reverb 4 Room",
    // 520-523
    "Reverb 1 Damp", "Reverb 2 Damp", "Reverb 3 Damp", "Reverb 4 Damp",
    // 524-527
    "Reverb 1 Pre-Delay", "Reverb 2 Pre-Delay", "Reverb 3 Pre-Delay", "Reverb 4 Pre-Delay",
    // 528-531
    "Reverb 1 Sync", "Reverb 2 Sync", "Reverb 3 Sync", "Reverb 4 Sync",
    // 532-535
    "Reverb 1 HQ", "Reverb 2 HQ", "Reverb 3 HQ", "Reverb 4 HQ",
    // 536-539
    "Reverb 1 Dif", "Reverb 2 Dif", "Reverb 3 Dif", "Reverb 4 Dif",
    // 540-543
    "Reverb 1 Frq", "Reverb 2 Frq", "Reverb 3 Frq", "Reverb 4 Frq",
    // 544-545
    "Filter 1 Pan", "Filter 2 Pan",
    // 546-549
    "StDelay 1 Wet", "StDelay 2 Wet", "StDelay 3 Wet", "StDelay 4 Wet",
    // 550-553
    "StDelay 1 Stereo", "StDelay 2 Stereo", "StDelay 3 Stereo", "StDelay 4 Stereo",
    // 554-557
    "StDelay 1 Time Left", "StDelay 2 Time Left", "StDelay 3 Time Left", "StDelay 4 Time Left",
    // 558-561
    "StDelay 1 Time Right", "StDelay 2 Time Right", "StDelay 3 Time Right", "StDelay 4 Time Right",
    // 562-565
    "StDelay 1 Feedback", "StDelay 2 Feedback", "StDelay 3 Feedback", "StDelay 4 Feedback",
    // 566-569
    "StDelay 1 Filter LP", "StDelay 2 Filter LP", "StDelay 3 Filter LP", "StDelay 4 Filter LP",
    // 570-573
    "StDelay 1 Filter HP", "StDelay 2 Filter HP", "StDelay 3 Filter HP", "StDelay 4 Filter HP",
    // 574-577
    "StDelay 1 Sync L", "StDelay 2 Sync L", "StDelay 3 Sync L", "StDelay 4 Sync L",
    // 578-581
    "StDelay 1 Sync R", "StDelay 2 Sync R", "StDelay 3 Sync R", "StDelay 4 Sync R",
    // 582-585
    "StDelay 1 Link", "StDelay 2 Link", "StDelay 3 Link", "StDelay 4 Link",
    // 586-587
    "Saturation 1", "Saturation 2",
    // 588-589
    "Sat Type 1", "Sat Type 2",
    // 590-597
    "5s-Env O 1 Loop", "5s-Env O 2 Loop", "5s-Env O 3 Loop", "5s-Env O 4 Loop", "5s-Env Mod Loop",
    "5s-Env F 1 Loop", "5s-Env F 2 Loop", "5s-Env Amp Loop",
    // 598-605
    "5s-Env O 1 Sync", "5s-Env O 2 Sync", "5s-Env O 3 Sync", "5s-Env O 4 Sync", "5s-Env Mod Sync",
    "5s-Env F 1 Sync", "5s-Env F 2 Sync", "5s-Env Amp Sync",
    // 606-613
    "ADSFR O 1 Sync", "ADSFR O 2 Sync", "ADSFR O 3 Sync", "ADSFR O 4 Sync", "ADSFR Mod Sync",
    "ADSFR F 1 Sync", "ADSFR F 2 Sync", "ADSFR Amp Sync",
    // 614-618
    "Envelope Legato Mode", "Dig Osc2 Sync", "Dig Osc4 Sync", "Ana Osc2 Sync", "Ana Osc4 Sync",
    // 619-622
    "Chorus 2-1 Wet", "Chorus 2-2 Wet", "Chorus 2-3 Wet", "Chorus 2-4 Wet",
    // 623-626
    "Chorus 2-1 Time", "Chorus 2-2 Time", "Chorus 2-3 Time", "Chorus 2-4 Time",
    // 627-630
    "Chorus 2-1 Rate", "Chorus 2-2 Rate", "Chorus 2-3 Rate", "Chorus 2-4 Rate",
    // 631-634
    "Gator 1 Wet ", "Gator 2 Wet ", "Gator 3 Wet ", "Gator 4 Wet ",
    // 635-638
    "Gator 1 Smooth", "Gator 2 Smooth", "Gator 3 Smooth", "Gator 4 Smooth",
    // 639-642
    "Compr 1 Ratio", "Compr 2 Ratio", "Compr 3 Ratio", "Compr 4 Ratio",
    // 643-646
    "Compr 1 Thres", "Compr 2 Thres", "Compr 3 Thres", "Compr 4 Thres",
    // 647-650
    "Compr 1 Attack", "Compr 2 Attack", "Compr 3 Attack", "Compr 4 Attack",
    // 651-654
    "Compr 1 Release", "Compr 2 Release", "Compr 3 Release", "Compr 4 Release",
    // 655-658
    "Compr 1 OutVol", "Compr 2 OutVol", "Compr 3 OutVol", "Compr 4 OutVol",
    // 659-662
    "Wah 1 Cutoff", "Wah 2 Cutoff", "Wah 3 Cutoff", "Wah 4 Cutoff",
    // 663-666
    "Wah 1 Reso", "Wah 2 Reso", "Wah 3 Reso", "Wah 4 Reso",
    // 667-670
    "Wah 1 Sensiv", "Wah 2 Sensiv", "Wah 3 Sensiv", "Wah 4 Sensiv",
    // 671-674
    "Wah 1 Attack", "Wah 2 Attack", "Wah 3 Attack", "Wah 4 Attack",
    // 675-678
    "Wah 1 Release", "Wah 2 Release", "Wah 3 Release", "Wah 4 Release",
    // 679-682
    "LoFi 1 Bits", "LoFi 2 Bits", "LoFi 3 Bits", "LoFi 4 Bits",
    // 683-686
    "LoFi 1 Divider", "LoFi 2 Divider", "LoFi 3 Divider", "LoFi 4 Divider",
    // 687-690
    "LoFi 1 Mode", "LoFi 2 Mode", "LoFi 3 Mode", "LoFi 4 Mode",
    // 691-694
    "LoFi 1 Filter", "LoFi 2 Filter", "LoFi 3 Filter", "LoFi 4 Filter",
    // 695-698
    "LoFi 1 Cutoff", "LoFi 2 Cutoff", "LoFi 3 Cutoff", "LoFi 4 Cutoff",
    // 699-702
    "LoFi 1 Reso", "LoFi 2 Reso", "LoFi 3 Reso", "LoFi 4 Reso",
    // 703-706
    "LoFi 1 Fil.Post", "LoFi 2 Fil.Post", "LoFi 3 Fil.Post", "LoFi 4 Fil.Post",
    // 707-710
    "LoFi 1 Fil.Auto", "LoFi 2 Fil.Auto", "LoFi 3 Fil.Auto", "LoFi 4 Fil.Auto",
    // 711-714
    "Layer 1 Mute", "Layer 2 Mute", "Layer 3 Mute", "Layer 4 Mute",
    // 715-734
    "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-",
    // 735-742
    "Gen 1 OnLight", "Gen 2 OnLight", "Gen 3 OnLight", "Gen 4 OnLight", "Fx 1 OnLight", "Fx 2 OnLight",
    "Fx 3 OnLight", "Fx 4 OnLight",
    // 743-745
    "-", "-", "-",
    // 746-747
    " ", " ",
    // 748-770
    "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-",
    "-", "-",
    // 771-774
    "A-Osc 1 Freerun", "A-Osc 2 Freerun", "A-Osc 3 Freerun", "A-Osc 4 Freerun",
    // 775-778
    "D-Osc 1 Freerun", "D-Osc 2 Freerun", "D-Osc 3 Freerun", "D-Osc 4 Freerun",
    // 779-786
    "ADSFR O 1 AttackCurve", "ADSFR O 2 AttackCurve", "ADSFR O 3 AttackCurve", "ADSFR O 4 AttackCurve",
    "ADSFR Mod AttackCurve", "ADSFR F 1 AttackCurve", "ADSFR F 2 AttackCurve", "ADSFR Amp AttackCurve",
    // 787-794
    "ADSFR O 1 DecayCurve", "ADSFR O 2 DecayCurve", "ADSFR O 3 DecayCurve", "ADSFR O 4 DecayCurve",
    "ADSFR Mod DecayCurve", "ADSFR F 1 DecayCurve", "ADSFR F 2 DecayCurve", "ADSFR Amp DecayCurve",
    // 795-802
    "ADSFR O 1 FadeCurve", "ADSFR O 2 FadeCurve", "ADSFR O 3 FadeCurve", "ADSFR O 4 FadeCurve",
    "ADSFR Mod FadeCurve", "ADSFR F 1 FadeCurve", "ADSFR F 2 FadeCurve", "ADSFR Amp FadeCurve",
    // 803-810
    "ADSFR O 1 ReleaseCurve", "ADSFR O 2 ReleaseCurve", "ADSFR O 3 ReleaseCurve", "ADSFR O 4 ReleaseCurve",
    "ADSFR Mod ReleaseCurve", "ADSFR F 1 ReleaseCurve", "ADSFR F 2 ReleaseCurve", "ADSFR Amp ReleaseCurve",
    // 811-818
    "ADSFR O 1 Attack", "ADSFR O 2 Attack", "ADSFR O 3 Attack", "ADSFR O 4 Attack", "ADSFR Mod Attack",
    "ADSFR F 1 Attack", "ADSFR F 2 Attack", "ADSFR Amp Attack",
    // 819-826
    "ADSFR O 1 Decay", "ADSFR O 2 Decay", "ADSFR O 3 Decay", "ADSFR O 4 Decay", "ADSFR Mod Decay",
    "ADSFR F 1 Decay", "ADSFR F 2 Decay", "ADSFR Amp Decay",
    // 827-834
    "ADSFR O 1 Fade", "ADSFR O 2 Fade", "ADSFR O 3 Fade", "ADSFR O 4 Fade", "ADSFR Mod Fade",
    "ADSFR F 1 Fade", "ADSFR F 2 Fade", "ADSFR Amp Fade",
    // 835-842
    "ADSFR O 1 Release", "ADSFR O 2 Release", "ADSFR O 3 Release", "ADSFR O 4 Release", "ADSFR Mod Release",
    "ADSFR F 1 Release", "ADSFR F 2 Release", "ADSFR Amp Release",
    // 843-850
    "5s-Env O 1 Sync 1", "5s-Env O 2 Sync 1", "5s-Env O 3 Sync 1", "5s-Env O 4 Sync 1", "5s-Env Mod Sync 1",
    "5s-Env F 1 Sync 1", "5s-Env F 2 Sync 1", "5s-Env Amp Sync 1",
    // 851-858
    "5s-Env O 1 Sync 1", "5s-Env O 2 Sync 1", "5s-Env O 3 Sync 1", "5s-Env O 4 Sync 1", "5s-Env Mod Sync 1",
    "5s-Env F 1 Sync 1", "5s-Env F 2 Sync 1", "5s-Env Amp Sync 1",
    // 859-866
    "5s-Env O 1 Sync 1", "5s-Env O 2 Sync 1", "5s-Env O 3 Sync 1", "5s-Env O 4 Sync 1", "5s-Env Mod Sync 1",
    "5s-Env F 1 Sync 1", "5s-Env F 2 Sync 1", "5s-Env Amp Sync 1",
    // 867-874
    "5s-Env O 1 Sync 1", "5s-Env O 2 Sync 1", "5s-Env O 3 Sync 1", "5s-Env O 4 Sync 1", "5s-Env Mod Sync 1",
    "5s-Env F 1 Sync 1", "5s-Env F 2 Sync 1", "5s-Env Amp Sync 1",
    // 875-882
    "5s-Env O 1 Sync 1", "5s-Env O 2 Sync 1", "5s-Env O 3 Sync 1", "5s-Env O 4 Sync 1", "5s-Env Mod Sync 1",
    "5s-Env F 1 Sync 1", "5s-Env F 2 Sync 1", "5s-Env Amp Sync 1",
    // 883-886
    "LFO 1 Mono Ret", "LFO 2 Mono Ret", "LFO 3 Mono Ret", "LFO 4 Mono Ret",
    // 887-889
    "-", "-", "-",
    // 890-897
    "Mod-Amount 1", "Mod-Amount 2", "Mod-Amount 3", "Mod-Amount 4", "Mod-Amount 5", "Mod-Amount 6",
    "Mod-Amount 7", "Mod-Amount 8",
    // 898-959
    "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-",
    "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-",
    "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-",
    // 960-975
    " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ",
    // 976-979
    "Dist/Fil 1 Sync", "Dist/Fil 2 Sync", "Dist/Fil 3 Sync", "Dist/Fil 4 Sync",
    // 980-993
    "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-",
    // 994-1001
    "ceI0NL", "ceI0NH", "ceI0VL", "ceI0VH", "ceI0MW", "ceI0AT", "ceI0SP", "ceI1NL",
    // 1002-1009
    "ceI1NH", "ceI1VL", "ceI1VH", "ceI1MW", "ceI1AT", "ceI1SP", "ceI2NL", "ceI2NH",
    // 1010-1017
    "ceI2VL", "ceI2VH", "ceI2MW", "ceI2AT", "ceI2SP", "ceI3NL", "ceI3NH", "ceI3VL",
    // 1018-1021
    "ceI3VH", "ceI3MW", "ceI3AT", "ceI3SP",
    // 1022-1029
    "-", "-", "-", "-", "-", "-", "-", "-",
};
// A missing name would leave a null at the end.
static_assert(kNames.back() != nullptr);

}  // namespace

// Takes an entry index, not a full host index. Host index 1482 is entry 202 of layer 1 (1482 =
// 1280 + 202), so it has to be reduced by the stride first; passed as it is, it gives null.
// Reduced values 1030..1279 also give null. Hidden entries do have a text here, such as "Gen 1
// OnLight" at 735, although getParameterName answers "hidden" for that range before it looks at an
// entry. The result is a string literal: it stays valid for the whole run and must not be freed or
// written to. Its length is not limited here, and "5s-Env Mod Velocity Scale" at 198 has 25
// characters, more than the 23 that CopyHostText keeps.
const char* GetHostParameterName(int32_t index)
{
    // Both ends need the test because the array's operator[] does no checking of its own, and a
    // negative index would become a huge offset once cast to size_t. The last index accepted is
    // 1029, and 1030 is refused. Null is kept apart from the placeholder texts: "-" and " " are
    // names of entries that exist, while null means there is no such entry, so a caller has to
    // test for it before using the result as a string, for instance before a strlen.
    if (index < 0 || index >= kHostParameterEntries)
        return nullptr;
    // The index is known to be non-negative here, so the cast keeps its value. The result is not
    // null either: literals left out of the initializer would empty the array from its end, and
    // the static_assert on the last element rules that out at compile time.
    return kNames[static_cast<size_t>(index)];
}

// Gives the whole table for loops over all entries, in the same order as the index: element i is
// the same pointer that GetHostParameterName(i) returns, and no element is null. The span is a
// view that owns nothing, and both the pointers and the characters are read-only through it. Names
// are not unique, so a search by text cannot recover an index reliably: "ADSFR O 1 Attack" stands
// at 202 and again at 811, "5s-Env O 1 Sync 1" at 843, 851, 859, 867 and 875, and a forward search
// stops at the first of them.
std::span<const char* const> GetHostParameterNames()
{
    // The array converts to a span by itself, which takes its length from the array type, so the
    // view follows kHostParameterEntries without a second count to maintain. Returning a view is
    // sound because kNames has static storage; a table local to this function would leave the span
    // dangling.
    return kNames;
}
