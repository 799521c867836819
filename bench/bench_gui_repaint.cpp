// GUI kit drawing costs on an editor-sized window (911 x 662, 200 controls: 140 film-strip knobs
// on a page background and 60 text labels): full repaint, one knob's redraw, idle with nothing to do.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gui/frame.h"
#include "tests/support/gui_demo_tree.h"

namespace {

using namespace qx::gui;

// Builds the window once per benchmark, outside the timed loop. The entries in knobs are borrowed
// pointers, to be used only while the tree lives.
struct EditorSizedTree {
    CFrame* frame = new CFrame(CRect(0, 0, 911, 662), nullptr);
    std::vector<test::DemoKnob*> knobs;

    EditorSizedTree()
    {
        auto* page = new CViewContainer(CRect(0, 0, 911, 662));
        auto* bg = new CBitmap(test::DemoBackground(911, 662, 0));
        page->setBackground(bg);
        bg->forget();
        frame->addView(page);
        // The creating reference is dropped once the view has been handed over, as with the
        // bitmaps, knobs and labels; page is still used below because the frame holds it.
        page->forget();
        auto* strip = new CBitmap(test::DemoKnobStrip());
        for (int k = 0; k < 140; ++k) {
            // Ten rows of 14 at a pitch of 62: k = 77 is column 7, row 5, so its corner is (454,
            // 350).
            const CRect r = CRect::fromSize(20 + (k % 14) * 62, 40 + (k / 14) * 62, 39, 39);
            auto* knob = new test::DemoKnob(r, nullptr, k, strip, test::DemoTree::kKnobFrames);
            knob->setValue(static_cast<float>(k % 11) / 10.0f);
            page->addView(knob);
            knob->forget();
            knobs.push_back(knob);
            if (k < 60) {
                // Tags from 2000 keep clear of the knobs' 0 to 139. The label ends 14 below its
                // knob, within the gap of 23 before the next row.
                auto* label = new CTextEdit(CRect::fromSize(r.left - 1, r.bottom + 2, 40, 12), nullptr, 2000 + k,
                                            ("Knob " + std::to_string(k)).c_str(), nullptr, kTransparent);
                page->addView(label);
                label->forget();
            }
        }
        strip->forget();
        frame->idle();
    }
    ~EditorSizedTree() { frame->close(); }
};

void BM_GuiFullRepaint(benchmark::State& state)
{
    EditorSizedTree tree;
    for (auto _ : state) {
        tree.frame->redrawAll();
        benchmark::DoNotOptimize(tree.frame->image().data());
    }
}
BENCHMARK(BM_GuiFullRepaint)->Unit(benchmark::kMillisecond);

void BM_GuiKnobRedraw(benchmark::State& state)
{
    EditorSizedTree tree;
    test::DemoKnob* knob = tree.knobs[77];
    float v = 0.0f;
    for (auto _ : state) {
        // The value always differs from the previous one, including the first step from knob 77's
        // initial 0 (77 % 11) to 0.05.
        v = v > 0.9f ? 0.0f : v + 0.05f;
        knob->setValue(v);
        tree.frame->idle();
    }
}
BENCHMARK(BM_GuiKnobRedraw)->Unit(benchmark::kMicrosecond);

void BM_GuiIdleNothingDirty(benchmark::State& state)
{
    EditorSizedTree tree;
    for (auto _ : state) tree.frame->idle();
}
BENCHMARK(BM_GuiIdleNothingDirty)->Unit(benchmark::kMicrosecond);

} // namespace
