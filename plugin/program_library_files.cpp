// ProgramLibrary: reading and writing preset files (the image is built and checked in fxp_file.cpp).
#include "plugin/program_library.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/runtime_random.h"
#include "platform/os/files.h"
#include "plugin/fxp_file.h"
#include "plugin/synth.h"

namespace {

constexpr const char* kLoadCaption = "Nevrolt Load Error";
constexpr const char* kSaveCaption = "Nevrolt Save Error";

} // namespace

bool ProgramLibrary::IsAcceptedFxpId(int32_t id) const
{
    return IsFxpIdListed(synth.acceptedIds, id);
}

bool ProgramLibrary::WriteFxpFile(int32_t layer, const FilePath_c& path)
{
    void* chunk = nullptr;
    const int32_t size = synth.GetInstrumentProgramChunk(layer, &chunk);
    if (!chunk || size <= 0 || path.IsEmpty())
        return false;
    // Named without the host's program-name path: opening the default library there would load
    // its preset over the sound being saved.
    char name[64] = {};
    CopyProgramName(synth.curProgram, name);
    name[kFxpNameBytes - 1] = 0;
    const std::vector<uint8_t> image = BuildFxpImage(chunk, size, OwnFxpId(synth.acceptedIds), name);
    // Written beside the target and renamed over it (in place where only the file may be written):
    // a failed save keeps the previous file.
    std::string reason = "the preset data is empty";
    if (image.empty() || !qx::os::WriteFileAtomically(path.Text(), image.data(), image.size(), reason)) {
        // Paths are kept with '\\'; the user reads them with the system's separator. The reason
        // follows on its own line, as a load error gives its own.
        synth.ShowErrorMessage(kSaveCaption, ("The preset could not be saved!\n" + qx::os::NativePath(path.Text()) +
                                              "\n" + reason).c_str());
        return false;
    }
    // A preset saved into the folder the layer browses is listed at once.
    if (PresetFolderList_c* programs = GetProgramList(layer)) {
        const FilePath_c loaded = GetPresetLoadPath(layer);
        if (!loaded.IsEmpty())
            programs->Rescan(loaded.GetParent(), false);
    }
    if (synth.GetActivityEntry() >= 0) {
        synth.AudioEffectX::setParameterAutomated(synth.GetActivityEntry(), 1.0f);
        synth.AudioEffectX::setParameterAutomated(synth.GetActivityEntry(), static_cast<float>(RuntimeRandom()) /
                                                                                static_cast<float>(kRuntimeRandomMax));
    }
    return true;
}

bool ProgramLibrary::ReadFxpChunk(const FilePath_c& path, std::vector<uint8_t>& image, FxpChunkView_s& view,
                                  std::string& problem)
{
    if (!qx::os::ReadFileBytes(path.Text(), image, static_cast<size_t>(kFxpHeaderBytes + kFxpMaxChunkBytes))) {
        problem = "the file cannot be read";
        return false;
    }
    if (!ReadFxpImage(image.data(), image.size(), view, problem))
        return false;
    if (!IsAcceptedFxpId(view.fileId)) {
        problem = "the preset belongs to another instrument";
        return false;
    }
    return true;
}

bool ProgramLibrary::IsReadableFxpFile(const FilePath_c& path)
{
    std::vector<uint8_t> image;
    FxpChunkView_s view;
    std::string problem;
    return ReadFxpChunk(path, image, view, problem) &&
           (CheckBankChunk(view.chunk, view.size, nullptr) || CheckProgramChunk(view.chunk, view.size, nullptr));
}

int32_t ProgramLibrary::ReadFxpFile(int32_t layer, const FilePath_c& path)
{
    if (path.IsEmpty())
        return 0;
    if (synth.GetActivityEntry() >= 0)
        synth.AudioEffectX::setParameterAutomated(synth.GetActivityEntry(), 1.0f);
    std::vector<uint8_t> image;
    std::string problem;
    int32_t result = 0;
    FxpChunkView_s view;
    if (ReadFxpChunk(path, image, view, problem)) {
        lastChunkProblem.clear();
        result = synth.SetInstrumentProgramChunk(layer, view.chunk, view.size);
        if (result <= 0)
            problem = lastChunkProblem.empty() ? std::string("the preset data was refused") : lastChunkProblem;
    }
    if (result > 0) {
        // The loaded file becomes the current preset and the lists show where it lies.
        if (multiLoading.load()) {
            SetMultiLoadPath(path);
            SyncMultiListsToPath(path);
        } else {
            SetPresetLoadPath(layer, path);
            SyncPresetListsToPath(layer, path);
        }
    } else if (result == 0) {
        // A negative answer comes from a setter that has told the user itself.
        lastChunkProblem = "This preset could not be loaded!\n" +
                           Synth::ShortenPathForMessage(qx::os::NativePath(path.Text())) + "\n" + problem;
        synth.ShowErrorMessage(kLoadCaption, lastChunkProblem.c_str());
    }
    if (synth.GetActivityEntry() >= 0)
        synth.AudioEffectX::setParameterAutomated(synth.GetActivityEntry(), 0.0f);
    lastPresetReadResult.store(result);
    return result;
}
