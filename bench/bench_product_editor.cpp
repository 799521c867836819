// The product's editor on its engine (the one the engine makes for hosts, its wave displays reading
// the engine's tables), in the kit's headless backend: opening to the first complete frame, a full
// repaint of the largest page (main page with the layer panel), an idle pass with nothing changed,
// and the editor's work to show a block in which the host automated 100 entries.
#include <benchmark/benchmark.h>

#include "editor/quendrix_editor.h"
#include "platform/gui/frame.h"
#include "tests/support/engine_rig.h"

namespace {

struct ProductEditorOnEngine {
    enginetest::EngineRig rig;
    QuendrixEditor_c& editor = *dynamic_cast<QuendrixEditor_c*>(rig.engine->GetSynthEditor());

    ~ProductEditorOnEngine() { editor.close(); }
    // Opened, its frames switched in and drawn: what the host shows after its first idle.
    void OpenAndSettle()
    {
        editor.open(nullptr);
        for (int k = 0; k < 3; ++k)
            editor.idle();
    }
};

void BM_ProductEditorOpenToFirstCompleteFrame(benchmark::State& state)
{
    ProductEditorOnEngine e;
    for (auto _ : state) {
        e.editor.open(nullptr);
        // The first idle applies the switch groups and draws every frame.
        e.editor.idle();
        benchmark::DoNotOptimize(e.editor.GetFrame()->image().width());
        state.PauseTiming();
        e.editor.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProductEditorOpenToFirstCompleteFrame)->Unit(benchmark::kMillisecond);

void BM_ProductEditorFullRepaintOfTheLargestPage(benchmark::State& state)
{
    ProductEditorOnEngine e;
    e.OpenAndSettle();
    e.editor.SetExpanded(true);
    e.editor.idle();
    qx::gui::CFrame* frame = e.editor.GetFrame();
    for (auto _ : state) {
        frame->invalid();
        frame->idle();
        benchmark::DoNotOptimize(frame->lastPainted().size());
    }
}
BENCHMARK(BM_ProductEditorFullRepaintOfTheLargestPage)->Unit(benchmark::kMillisecond);

void BM_ProductEditorIdleWithNothingChanged(benchmark::State& state)
{
    ProductEditorOnEngine e;
    e.OpenAndSettle();
    for (auto _ : state)
        e.editor.idle();
}
BENCHMARK(BM_ProductEditorIdleWithNothingChanged);

void BM_ProductEditorShowsAHostBlockOf100Automations(benchmark::State& state)
{
    ProductEditorOnEngine e;
    e.OpenAndSettle();
    float value = 0.25f;
    for (auto _ : state) {
        state.PauseTiming();
        // The host's block: 100 entries written through the host interface (the engine tells the
        // editor of each).
        value = value == 0.25f ? 0.75f : 0.25f;
        for (int32_t index = 0; index < 100; ++index)
            e.rig.engine->setParameter(index, value);
        state.ResumeTiming();
        e.editor.idle();
    }
}
BENCHMARK(BM_ProductEditorShowsAHostBlockOf100Automations)->Unit(benchmark::kMicrosecond);

} // namespace
