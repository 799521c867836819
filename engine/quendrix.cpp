// Quendrix_c: construction and destruction of the engine object and its identity.
#include "engine/quendrix.h"

#include <cstring>
#include <new>

#include "editor/quendrix_editor.h"

Quendrix_c::Quendrix_c(audioMasterCallback audioMaster)
    : Synth(SynthConfig{.audioMaster = audioMaster,
                        .instrumentSlots = kLayers,
                        .effectSlots = 0,
                        .programs = kPrograms,
                        .mapEntries = kMapEntries,
                        .realParameters = kRealParameters,
                        .parameterStride = kParameterStride,
                        .instruments = kLayers,
                        .voices = kVoices,
                        .effectUnits = 0,
                        .stereoPairs = 4,
                        .monoOutputs = 0,
                        .inputs = 0,
                        .productName = kProductName,
                        .acceptedIds = kAcceptedIds,
                        .versionText = kVersionText,
                        .folderName = kFolderName,
                        .exposeParameters = true,
                        .isSynth = true})
{
    constructionCounter.fetch_add(1);
    setUniqueID(LastAcceptedId(kAcceptedIds));
    colourSchemeEnabled = true;

    // The folder lists do not depend on the editor: program changes and bank selects address the
    // multi lists whether or not a window can be shown.
    multiProgramList.reset(new (std::nothrow) PresetFolderList_c());
    multiBankList.reset(new (std::nothrow) PresetFolderList_c());
    if (multiProgramList)
        multiProgramList->Configure("FXP", kMaxFolderEntries, false);
    if (multiBankList) {
        multiBankList->Configure("", kMaxFolderEntries, false);
        multiBankList->AddExcludedName(kExcludedBankName);
    }
    for (int32_t layer = 0; layer < kLayers; ++layer) {
        if (PresetFolderList_c* programs = GetProgramList(layer))
            programs->Configure("FXP", kMaxFolderEntries, false);
        if (PresetFolderList_c* banks = GetBankList(layer)) {
            banks->Configure("", kMaxFolderEntries, true);
            banks->AddExcludedName(kExcludedBankName);
        }
    }
    // The editor: the plug-in base hands it to hosts (effFlagsHasEditor) and deletes it last.
    ownEditor = new (std::nothrow) QuendrixEditor_c(this, waveDisplayTable);
    if (ownEditor)
        SetSynthEditor(ownEditor);
    constructionCounter.store(0);
}

Quendrix_c::~Quendrix_c()
{
    // Handed to the plug-in base, the editor goes with it, last; one that a caller replaced at the
    // base (whichever way) is no longer the base's, and goes here.
    if (ownEditor && getEditor() != ownEditor)
        delete ownEditor;
    ownEditor = nullptr;
    multiProgramList.reset();
    multiBankList.reset();
}

VstInt32 Quendrix_c::LastAcceptedId(const char* list)
{
    if (!list)
        return 0;
    const char* last = std::strrchr(list, ',');
    const char* id = last ? last + 1 : list;
    if (std::strlen(id) < 4)
        return 0;
    return FourCC(id[0], id[1], id[2], id[3]);
}
