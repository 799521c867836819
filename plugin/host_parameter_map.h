// HostParameterMap: the host-parameter map of a `Synth`. A host index names map entry (index mod
// stride) of host layer (index / stride, at most the last layer); entries below the real count are
// the host's, the rest of the map is hidden. The map resolves entries and indices to a module,
// parameter and layer, names, labels and displays them for the host, routes the host's and the
// editor's writes (the layer's parameter lock, the reactions, the entry's callback, controller
// feedback, followers, display links), and keeps the tables the engine fills at open: selectors,
// editor links, followers, display links, the activity entry and the entries learning leaves out.
//
// Threads: as the `Synth` calls that delegate to it; the tables are written at open only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/file_path.h"
#include "framework/host_param_entry.h"

class Parameter_c;
class Part_c;
class Synth;

class HostParameterMap {
public:
    static constexpr int32_t kSelectorCount = 8;
    static constexpr int32_t kMaxFollowers = 256;
    static constexpr int32_t kMaxDisplayLinks = 2;
    // Linked entries per map entry (editor refresh); a cell below -1 ends the list.
    static constexpr int32_t kLinkCellCount = 16;
    // Characters of a parameter name, label or display text handed to the host (a bounded copy
    // and a terminator: 24 bytes).
    static constexpr int32_t kParameterNameChars = 23;
    static constexpr int32_t kParameterDisplayChars = 23;

    // The map of synth, with its entry count, the host's (real) entries and the stride of a layer's
    // block of host indices. The whole instance: writes run its reactions, locks and refreshes.
    HostParameterMap(Synth& synth, int32_t entries, int32_t realEntries, int32_t stride)
        : synth(synth), mapEntryCount(entries), realParameterCount(realEntries), parameterStride(stride)
    {
    }
    HostParameterMap(const HostParameterMap&) = delete;
    HostParameterMap& operator=(const HostParameterMap&) = delete;

    // The entries and the link table (all links free), at open; false when memory ran out.
    bool Allocate();
    void Release();
    bool IsAllocated() const { return hostMap && linkTable; }
    EPAS_c* GetEntry(int32_t entry) const;
    int32_t GetEntryCount() const { return mapEntryCount; }

    // ---- Resolving, reading and the host's and editor's writes ----
    bool LookUpHostParameter(int32_t entry, Part_c** module, int32_t* parameter, int32_t* layer);
    bool ResolveHostIndex(int32_t index, Part_c** module, int32_t* parameter, int32_t* layer);
    float ReadParameterValue(int32_t index, bool forHost);
    // The host's setParameter: only its own entries (and none before a first block in one host).
    void WriteFromHost(int32_t index, float value);
    void ApplyHostParameter(int32_t index, float value);
    // The editor's setParameterAutomated: the host hears of the entries it may automate.
    void WriteFromEditor(int32_t entry, float value);
    int32_t GetHostIndexOfEntry(int32_t entry);
    void SetModuleParameter(int32_t entry, Part_c* module, int32_t layer, int32_t parameter, float value,
                            bool updateNow);
    void SetParameterWithFollowers(int32_t entry, Part_c* module, int32_t layer, int32_t parameter, float value);
    void AddParameterFollower(int32_t leader, int32_t follower, bool bothWays);
    void PropagateToFollowers(int32_t index, float value);

    // ---- Names and texts for the host ----
    void CopyName(int32_t index, char* text);
    void CopyLabel(int32_t index, char* label);
    void CopyDisplay(int32_t index, char* text);
    bool GetParameterDisplayText(int32_t index, std::string& text, bool forHost);
    // The host's edit bracket, for its own entries only.
    bool BeginEdit(int32_t index);
    bool EndEdit(int32_t index);

    // ---- Editor queries and writes ----
    int32_t GetParameterIntValue(int32_t entry);
    void SetParameterIntValue(int32_t entry, int32_t value);
    void StepParameter(int32_t entry, bool up);
    int32_t GetParameterGroup(int32_t entry) const;
    bool IsParameterNotAutomatable(int32_t entry) const;
    Parameter_c* GetParameterObject(int32_t entry);
    float GetParameterDefaultNormalized(int32_t entry);
    int32_t GetParameterMin(int32_t entry);
    int32_t GetParameterMax(int32_t entry);
    int32_t GetParameterType(int32_t entry);
    int32_t GetParameterEntryWidth(int32_t entry);
    float GetParameterStep(int32_t entry, bool up);
    std::string GetParameterText(int32_t entry);
    FilePath_c GetParameterPath(int32_t entry);
    void SetParameterText(int32_t entry, const std::string& text);
    void SetParameterPath(int32_t entry, const FilePath_c& path);
    void FinishParameterChange(int32_t entry, int32_t second, Part_c* module, int32_t parameter, int32_t layer);
    void AddDisplayLink(int32_t target, int32_t firstLayer, int32_t endLayer, int32_t allLayers, int32_t format);
    void UpdateDisplayLinks(int32_t entry);

    // ---- Tables the engine fills at open ----
    void SetSelector(int32_t selector, int32_t entry, int32_t step);
    void SetActivityEntry(int32_t entry) { activityEntry = entry; }
    int32_t GetActivityEntry() const { return activityEntry; }
    void SetLearnExcludedEntries(int32_t first, int32_t second);
    bool IsLearnExcluded(int32_t entry) const;
    void ClearParameterLinks();
    void AddParameterLink(int32_t from, int32_t to);
    void LinkParameterPair(int32_t a, int32_t b);
    void LinkParameterTriple(int32_t a, int32_t b, int32_t c);
    void LinkParameterList(const int32_t* entries);
    int32_t GetParameterLink(int32_t entry, int32_t cell) const;

    // ---- Editor refresh and the randomiser ----
    void RefreshEditorParameter(int32_t entry, bool updateNow);
    void RefreshModuleParameters(Part_c* module, int32_t parameter, int32_t layer, bool updateNow);
    void RandomizeParameters(int32_t layer, const int32_t* list);

private:
    struct Selector_s {
        int32_t entry = -1;
        int32_t step = -1;
    };
    struct DisplayLink_s {
        int32_t target = -1;
        int32_t firstLayer = 0;
        int32_t endLayer = 0;
        int32_t allLayers = 0;
        int32_t format = 3;
    };

    // The editor's text and path writes: resolve, write(module, layer, parameter) under the layer's
    // parameter lock, then the reactions and refreshes.
    void WriteUnderLayerLock(int32_t entry, const std::function<void(Part_c*, int32_t, int32_t)>& write);

    Synth& synth;
    const int32_t mapEntryCount;
    const int32_t realParameterCount;
    const int32_t parameterStride;
    // Allocated by open.
    std::unique_ptr<EPAS_c[]> hostMap;
    // kLinkCellCount linked entries per map entry (and one spare record).
    std::unique_ptr<int16_t[]> linkTable;
    std::array<Selector_s, kSelectorCount> selectors{};
    std::array<std::array<int32_t, 2>, kMaxFollowers> followers{};
    int32_t followerCount = 0;
    int32_t activityEntry = -1;
    int32_t learnExcluded[2] = {-1, -1};
    std::array<DisplayLink_s, kMaxDisplayLinks> displayLinks{};
    int32_t displayLinkCount = 0;
};
