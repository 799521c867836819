// Every page state of the product's editor, rendered through the kit's headless backend: each
// position of each switch group (generator pairs and types, filter models, envelope slots, kinds
// and sync, modulation views, effect slots and types), the layer panel and the back page. In each
// state every shown control lies inside the frame that holds it; each state is written as a PNG
// and all of them into one contact sheet in the build tree (editor-pages/), to be looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/quendrix_editor.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/frame.h"
#include "platform/gui/png_codec.h"
#include "tests/support/editor_rig.h"
#include "tests/support/gui_test_kit.h"

namespace {

using qx::gui::RgbaImage;

struct PageState {
    std::string name;
    std::vector<std::pair<int32_t, int32_t>> values;  // selector entries and their values
    bool layerPanel = false;
    bool backPage = false;
};

std::vector<PageState> AllStates()
{
    std::vector<PageState> states;
    states.push_back({"main", {}});
    states.push_back({"layer-panel", {}, true});
    states.push_back({"back-page", {}, false, true});
    const char* generatorTypes[] = {"analog", "digital", "noise", "input"};
    for (int t = 0; t < 4; ++t)
        states.push_back({std::string("gen1-") + generatorTypes[t], {{914, 0}, {454, t}, {459, t % 3}}});
    for (int t = 0; t < 3; ++t)
        states.push_back({std::string("gen3-") + generatorTypes[t], {{914, 1}, {464, t}, {469, (t + 1) % 3}}});
    const char* filterTypes[] = {"silk", "cream", "scream", "comb"};
    for (int t = 0; t < 4; ++t)
        states.push_back({std::string("filter-") + filterTypes[t], {{474, t}, {477, 3 - t}}});
    for (int slot = 0; slot < 8; ++slot)
        for (int kind = 0; kind < 2; ++kind)
            states.push_back({"env" + std::to_string(slot + 1) + (kind ? "-5stage" : "-adsfr"),
                              {{916, slot}, {481 + slot, kind}}});
    states.push_back({"env8-adsfr-sync", {{916, 7}, {488, 0}, {613, 1}}});
    states.push_back({"env8-5stage-sync", {{916, 7}, {488, 1}, {605, 1}}});
    const char* views[] = {"lfo1", "lfo2", "lfo3", "lfo4", "matrix", "arpeggiator"};
    for (int v = 0; v < 6; ++v)
        states.push_back({views[v], {{917, v}, {732, 0}}});
    states.push_back({"matrix-page2", {{917, 4}, {732, 1}}});
    const char* effects[] = {"delay", "chorus",  "chorus2", "phaser", "flanger",    "filter",
                             "reverb", "stdelay", "gator",  "wahwah", "compressor", "lofi"};
    for (int t = 0; t < 12; ++t)
        states.push_back({std::string("fx1-") + effects[t], {{918, 0}, {489, t}}});
    for (int s = 1; s < 4; ++s)
        states.push_back({"fx" + std::to_string(s + 1) + "-" + effects[s * 3], {{918, s}, {489 + s, s * 3}}});
    return states;
}

// A box-filtered copy at a third of the size.
RgbaImage Thumbnail(const RgbaImage& image)
{
    RgbaImage out(image.width() / 3, image.height() / 3, qx::gui::kBlackCColor);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int sum[3] = {};
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx) {
                    const uint8_t* p = image.pixel(3 * x + dx, 3 * y + dy);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c];
                }
            uint8_t* q = out.pixel(x, y);
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<uint8_t>(sum[c] / 9);
            q[3] = 255;
        }
    return out;
}

bool WritePng(const RgbaImage& image, const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qx::gui::EncodePng(image, bytes, error))
        return false;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// Every control shown in a container (and in the numbered frames it shows) lies inside it.
void ExpectControlsInside(qx::gui::CViewContainer* container, const std::string& where)
{
    const qx::gui::CRect bounds(0, 0, container->getWidth(), container->getHeight());
    for (int k = 0; k < container->getNbViews(); ++k) {
        qx::gui::CView* view = container->getView(k);
        if (auto* child = dynamic_cast<qx::gui::CViewContainer*>(view)) {
            ExpectControlsInside(child, where);
            continue;
        }
        const qx::gui::CRect& r = view->getViewSize();
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= bounds.right && r.bottom <= bounds.bottom)
            << where << ": a control at " << r.left << "," << r.top << " outside its frame";
    }
}

class EditorPageStates : public editortest::EditorSuite {
protected:
    qx::gui::test::FakeGuiClock clock;
    qx::test::FakeHost host;
    editortest::EngineUnderHost& engine = SharedEngine();
};

TEST_F(EditorPageStates, EveryStateRendersWithItsControlsInside)
{
    const std::filesystem::path dir = QX_EDITOR_PAGES_DIR;
    std::filesystem::create_directories(dir);
    EditorServices* previous = engine->GetSynthEditor();
    auto editor = std::make_unique<QuendrixEditor_c>(engine.get(), editortest::TestWaveTables());
    engine->SetSynthEditor(editor.get());
    ASSERT_TRUE(editor->open(nullptr));
    std::vector<std::pair<std::string, RgbaImage>> thumbnails;
    for (const PageState& state : AllStates()) {
        SCOPED_TRACE(state.name);
        for (auto [entry, value] : state.values) {
            engine->SetParameterIntValue(entry, value);
            engine->NotifyEditorParameter(entry, false);
        }
        editor->SetExpanded(state.layerPanel);
        if (state.backPage != editor->IsBackPageShown())
            editor->FlipMainAndBackFrames();
        for (int k = 0; k < 3; ++k)
            editor->idle();
        qx::gui::CViewContainer* page = state.backPage ? editor->GetBackPage() : editor->GetMainPage();
        ASSERT_TRUE(editor->GetFrame()->isChild(page));
        ExpectControlsInside(page, state.name);
        // The whole window, drawn afresh.
        editor->GetFrame()->invalid();
        editor->idle();
        const RgbaImage& image = editor->GetFrame()->image();
        EXPECT_TRUE(WritePng(image, dir / (state.name + ".png")));
        thumbnails.emplace_back(state.name, Thumbnail(image));
        if (state.backPage)
            editor->FlipMainAndBackFrames();
    }
    editor->close();
    engine->SetSynthEditor(previous);

    // The contact sheet: four thumbnails a row, each named underneath.
    const int columns = 4, cellW = 911 / 3 + 8, cellH = 662 / 3 + 22;
    const int rows = static_cast<int>((thumbnails.size() + columns - 1) / columns);
    RgbaImage sheet(columns * cellW, rows * cellH, qx::gui::CColor{20, 22, 28, 255});
    qx::gui::CDrawContext context(sheet);
    for (size_t k = 0; k < thumbnails.size(); ++k) {
        const int x0 = static_cast<int>(k % columns) * cellW + 4;
        const int y0 = static_cast<int>(k / columns) * cellH + 4;
        const RgbaImage& t = thumbnails[k].second;
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < t.width(); ++x) {
                const uint8_t* p = t.pixel(x, y);
                std::copy(p, p + 4, sheet.pixel(x0 + x, y0 + y));
            }
        context.setFont(qx::gui::CFontDesc{11});
        context.setFontColor(qx::gui::kWhiteCColor);
        context.drawString(thumbnails[k].first, qx::gui::CRect(x0, y0 + t.height() + 2, x0 + cellW - 8, y0 + t.height() + 16),
                           false, qx::gui::kLeftText);
    }
    EXPECT_TRUE(WritePng(sheet, dir / "contact-sheet.png"));
}

} // namespace
