// The editor framework on the product's engine, in the kit's headless backend, with a page of 64
// film-strip knobs on the product's skin: a knob drag through the editor and the engine (host
// automation, the engine's notification) to the knob's repaint; an idle pass with nothing queued;
// an idle pass applying 64 queued parameter changes, each control repainted.
#include <benchmark/benchmark.h>

#include <vector>

#include "editor/knob_slider.h"
#include "editor/synth_editor.h"
#include "tests/support/engine_rig.h"

namespace {

using qx::gui::CPoint;
using qx::gui::CRect;

constexpr int32_t kMainPage = 128;
constexpr int32_t kKnobStrip = 130;
constexpr int32_t kKnobs = 64;

// The engine's entries from the first five-stage envelope's on (times, levels, curves), which tell
// nothing else when written: 64 changes stay 64 queued entries.
constexpr int32_t kFirstEntry = 106;

// Counts the full refreshes, so a run shows that it applied queued entries and not everything.
class CountingEditor final : public SynthEditor_c {
public:
    using SynthEditor_c::SynthEditor_c;
    void RefreshAllControls() override
    {
        ++fullRefreshes;
        SynthEditor_c::RefreshAllControls();
    }
    int64_t fullRefreshes = 0;
};

// One knob per entry.
struct EditorOnEngine {
    enginetest::EngineRig rig;
    CountingEditor editor{rig.engine.get(), Quendrix_c::kMapEntries, kMainPage, -1};
    std::vector<CMIKnob*> knobs;

    EditorOnEngine()
    {
        rig.engine->SetSynthEditor(&editor);
        editor.open(nullptr);
        CModulFrameJx* page = editor.GetMainPage();
        for (int32_t k = 0; k < kKnobs; ++k) {
            const CRect r = CRect::fromSize(20 + (k % 16) * 55, 40 + (k / 16) * 60, 39, 39);
            auto* knob = new CMIKnob(r, &editor, kFirstEntry + k, page->getBackground(), editor.LoadBitmap(kKnobStrip),
                                     65, 270.0f, -15.0f, true);
            editor.AddControl(knob, kFirstEntry + k, page);
            knob->SetCircularMode(false);
            knob->LockKnobMode(true);
            knobs.push_back(knob);
        }
        editor.SetBuilt(true);
        editor.RequestFullRefresh();
        editor.idle();
        editor.fullRefreshes = 0;
    }
    ~EditorOnEngine()
    {
        editor.close();
        rig.engine->SetSynthEditor(nullptr);
    }
};

void BM_EditorKnobDragThroughTheEngineToRedraw(benchmark::State& state)
{
    EditorOnEngine e;
    qx::gui::CFrame* frame = e.editor.GetFrame();
    const CRect& r = e.knobs[5]->getViewSize();
    CPoint p(r.left + 19, r.top + 19);
    frame->mouseDown(p, qx::gui::kLButton);
    int step = -1;
    for (auto _ : state) {
        // Up and down by a pixel: every event moves the value, the engine and the picture.
        p.y += step;
        step = -step;
        frame->mouseMoved(p, qx::gui::kLButton);
        e.editor.idle();
        benchmark::DoNotOptimize(frame->lastPainted().size());
    }
    frame->mouseUp(p, 0);
}
BENCHMARK(BM_EditorKnobDragThroughTheEngineToRedraw);

void BM_EditorIdleWithNothingQueued(benchmark::State& state)
{
    EditorOnEngine e;
    for (auto _ : state)
        e.editor.idle();
}
BENCHMARK(BM_EditorIdleWithNothingQueued);

void BM_EditorIdleApplying64QueuedChanges(benchmark::State& state)
{
    EditorOnEngine e;
    float value = 0.25f;
    for (auto _ : state) {
        state.PauseTiming();
        // New values in the engine, told as changes made outside an editor call.
        value = value == 0.25f ? 0.75f : 0.25f;
        for (int32_t tag = kFirstEntry; tag < kFirstEntry + kKnobs; ++tag) {
            e.rig.engine->setParameter(tag, value);
            e.editor.ParameterChanged(tag, false);
        }
        state.ResumeTiming();
        e.editor.idle();
    }
    state.counters["full refreshes"] = static_cast<double>(e.editor.fullRefreshes);
}
BENCHMARK(BM_EditorIdleApplying64QueuedChanges);

} // namespace
