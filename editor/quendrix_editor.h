// QuendrixEditor_c: the instrument's editor window. On top of the editor framework it loads the
// skin, keeps the text colours and the knob-mode setting, builds the main page, its numbered frames
// and switch groups, the layer panel or the compact strip under it and the back page, all from the
// page tables of editor/pages, and answers the engine's feedback (matrix depth units, the reverb
// dials' second entries, the layer panel shown or hidden, the page flip).
//
// Threads: as the framework's (the host's user-interface thread opens, idles and closes it; the
// engine's layout, flip and colour calls from elsewhere are kept for the next idle).
#pragma once

#include <cstdint>
#include <vector>

#include "editor/pages/page_table.h"
#include "editor/synth_editor.h"

class QuendrixEditor_c : public SynthEditor_c {
public:
    static constexpr int32_t kParameterCount = 1030;
    static constexpr int32_t kKnobModeEntry = 944;
    // Numbered frames the editor detaches on close (1 .. 176).
    static constexpr int32_t kFrameSlotsUsed = 177;
    static constexpr qx::gui::CColor kRedText{255, 40, 48, 255};
    static constexpr qx::gui::CColor kLightRedText{255, 147, 150, 255};
    static constexpr qx::gui::CColor kWhiteText{255, 255, 255, 255};
    static constexpr qx::gui::CColor kWaveLine{240, 0, 25, 255};
    // The matrix: page selector, the visible rows' depth displays and destinations.
    static constexpr int32_t kMatrixPageEntry = 732;
    static constexpr int32_t kFirstMatrixDepth = 890;
    static constexpr int32_t kFirstMatrixDestination = 906;
    static constexpr int32_t kMatrixRows = 8;
    // Depth display modes: a plain bipolar number, semitones and cents over 48.
    static constexpr int32_t kDepthPlain = 0;
    static constexpr int32_t kDepthSemitones = 48;

    // waveTables: the address of the engine's four wave-display table pointers (the displays read
    // through them; the engine keeps the pointers current). Null: no wave displays.
    QuendrixEditor_c(Synth* engine, const float* const* waveTables);
    ~QuendrixEditor_c() override;

    // ---- The host's and the engine's calls ----------------------------------------------------
    // While the window is open, its size; closed, the size the open shows (the main page without
    // the layer panel, 911 x 567).
    bool getRect(ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    void ParameterChanged(int32_t tag, bool updateNow) override;
    void RefreshAllControls() override;
    // A visible matrix row's destination shown: the depth units follow (on the editor thread).
    void UpdateParameterControls(int32_t tag, bool withSwitchGroups) override;
    void SetExpanded(bool show) override;
    void FlipMainAndBackFrames() override;
    void SetColorScheme(int32_t scheme) override;
    // The window's size to the host, unless the host heard of that size last (a flip that ends at
    // the size it started from asks the host nothing).
    bool sizeWindow(int width, int height) override;

    // ---- Own operations ------------------------------------------------------------------------
    // Shows the layer panel (frame 1) under the main page, or the compact strip (frame 2) instead,
    // resizing the window to the page's background; nothing before the pages are built.
    void ShowLayerPanel(bool show);
    void UpdateMatrixDepthRanges();
    // The unit of a depth display whose row scales the depth of matrix row `row` (0..3).
    int32_t FindDepthRange(int32_t row);
    // The destination of matrix row `row` of the edited layer, whatever page the matrix shows.
    int32_t MatrixRowDestination(int32_t row);
    bool IsLayerPanelShown() const { return layerPanelShown; }
    int32_t GetLoadedSkinCount() const { return static_cast<int32_t>(skin.size()); }

    // ---- Page building (quendrix_editor_pages.cpp) ---------------------------------------------
    void BuildAll();
    void BuildFrames(CModulFrameJx* mainPage);
    void BuildSelectors(CModulFrameJx* mainPage);
    void BuildMasterArea(CModulFrameJx* mainPage);
    void BuildGenerators();
    void BuildFilters();
    void BuildEnvelopes();
    void BuildModulation();
    void BuildEffects();
    void BuildLayerPanel(CModulFrameJx* panel);
    void BuildCompactStrip(CModulFrameJx* strip);
    void BuildBackPage(CModulFrameJx* backPage);
    // Builds every row of every placement into its frame (the page or a numbered frame).
    void PlaceAll(std::span<const qx::pages::Placement> placements);
    // One row, already instantiated for its member, into the container; false when the framework
    // refused it (an unknown picture, a tag outside the table).
    bool PlaceRow(qx::gui::CViewContainer* container, const qx::pages::PageRow& row, int32_t member);
    // The accent of the section whose rows are being placed (titles take it).
    qx::gui::CColor placingAccent{255, 255, 255, 255};
    // The container a placement's frame number names (the main page, the back page or a numbered
    // frame).
    qx::gui::CViewContainer* ContainerOf(int32_t frame) const;
    // Rows the last build could not place (tests).
    int32_t GetRefusedRowCount() const { return refusedRows; }

    // The product's knob helpers.
    CControlJx* PlaceKnob(qx::gui::CViewContainer* frame, int32_t tag, const qx::gui::CRect& area, int32_t strip,
                          int32_t frames, bool labelled, qx::gui::CPoint labelCentre,
                          const char* labelFormat = nullptr);
    CControlJx* PlaceSmallKnob(qx::gui::CViewContainer* frame, int32_t tag, const qx::gui::CRect& area, int32_t strip);

private:
    // Pictures of the skin the constructor loads (the process's cache owns them).
    std::vector<qx::gui::CBitmap*> skin;
    bool layerPanelShown = true;
    bool savedLayerPanelShown = false;
    qx::gui::CColor waveLine = kWaveLine;
    const float* const* waveTables;
    // The size the host last heard of, so a flip that ends at the same size asks it nothing.
    int32_t hostWidth = 0;
    int32_t hostHeight = 0;
    bool quietResize = false;
    int32_t refusedRows = 0;
};
