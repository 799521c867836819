// The editor's controls on an editor-sized page (911 x 567 background, 140 film-strip knobs): one
// drag event on a knob through its listener, which sets the value back as the engine's refresh
// does, to the repaint of that knob; and one drag step of the step grid with its own idle pass.
#include <benchmark/benchmark.h>

#include <string>

#include "editor/knob_slider.h"
#include "editor/step_grid.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"
#include "tests/support/gui_demo_tree.h"

namespace {

using namespace qx::gui;

// Hands every reported value straight back to the control, as the engine's update does.
class EchoListener final : public CControlListenerJx {
public:
    void valueChanged(CControl* control) override
    {
        auto* jx = static_cast<CControlJx*>(control);
        int32_t tag = 0;
        float value = 0.0f;
        while (jx->GetNextChangedValue(tag, value)) jx->SetValueByTag(tag, value);
        if (jx->IsTextMode()) jx->SetText(jx->getTag(), jx->GetText());
    }
};

struct EditorPage {
    EchoListener listener;
    CFrame* frame = new CFrame(CRect(0, 0, 911, 567), nullptr);
    CViewContainer* page = new CViewContainer(CRect(0, 0, 911, 567));
    std::vector<CMIKnob*> knobs;

    EditorPage()
    {
        auto* bg = new CBitmap(test::DemoBackground(911, 567, 0));
        page->setBackground(bg);
        frame->addView(page);
        page->forget();
        auto* strip = new CBitmap(test::DemoKnobStrip());
        for (int k = 0; k < 140; ++k) {
            const CRect r = CRect::fromSize(20 + (k % 14) * 62, 40 + (k / 14) * 52, 39, 39);
            auto* knob = new CMIKnob(r, &listener, k, bg, strip, test::DemoTree::kKnobFrames, 270.0f, -15.0f, true);
            knob->SetCircularMode(false);
            knob->setValue(static_cast<float>(k % 11) / 10.0f);
            page->addView(knob);
            knob->forget();
            knobs.push_back(knob);
        }
        strip->forget();
        bg->forget();
        frame->idle();
    }
    ~EditorPage() { frame->close(); }
};

void BM_EditorKnobDragToRedraw(benchmark::State& state)
{
    EditorPage editor;
    CMIKnob* knob = editor.knobs[77];
    knob->setValue(0.5f);
    editor.frame->idle();
    const CRect r = knob->getVisibleSizeInFrame();
    const CPoint centre(r.left + 19, r.top + 19);
    editor.frame->mouseDown(centre, CButtonState(kLButton));
    int y = centre.y;
    int direction = -4;
    for (auto _ : state) {
        // Up and down within the range: every event changes the value and the strip frame.
        y += direction;
        if (y < centre.y - 100 || y > centre.y + 100) direction = -direction;
        editor.frame->mouseMoved(CPoint(centre.x, y), CButtonState(kLButton));
        editor.frame->idle();
        benchmark::DoNotOptimize(editor.frame->image().data());
    }
    editor.frame->mouseUp(CPoint(centre.x, y), CButtonState(kLButton));
}
BENCHMARK(BM_EditorKnobDragToRedraw)->Unit(benchmark::kMicrosecond);

void BM_EditorStepGridDragStep(benchmark::State& state)
{
    EditorPage editor;
    auto* cell = new CBitmap(test::DemoBackground(10, 24, 3));
    auto* grid = new CStepSeqJx(CRect(475, 279, 783, 383), &editor.listener, 754, editor.page->getBackground(), cell,
                                CColor{255, 40, 48, 255}, 4, 8, 17, 2, false, true, true, false);
    cell->forget();
    editor.page->addView(grid);
    grid->forget();
    std::string text(CStepSeqJx::kTextLength, static_cast<char>(101));
    text[0] = 1;
    text[1] = 33;
    grid->SetText(754, text);
    editor.frame->idle();
    const CPoint centre(475 + 40, 279 + 6);
    editor.frame->mouseDown(centre, CButtonState(kLButton));
    int y = centre.y;
    int direction = -2;
    for (auto _ : state) {
        y += direction;
        if (y < centre.y - 50 || y > centre.y + 50) direction = -direction;
        editor.frame->mouseMoved(CPoint(centre.x, y), CButtonState(kLButton));
        benchmark::DoNotOptimize(editor.frame->image().data());
    }
    editor.frame->mouseUp(CPoint(centre.x, y), CButtonState(kLButton));
}
BENCHMARK(BM_EditorStepGridDragStep)->Unit(benchmark::kMicrosecond);

} // namespace
