// Every page state of the product's editor, rendered through the kit's headless backend: each
// position of each switch group (generator pairs and types, filter models, envelope slots, kinds
// and sync, modulation views, effect slots and types), the layer panel and the back page. In each
// state every shown control lies inside the frame that holds it; each state is written as a PNG
// and all of them into one contact sheet in the build tree (editor-pages/), to be looked at, with
// a menu's popup over the page as it opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/quendrix_editor.h"
#include "platform/gui/frame.h"
#include "platform/gui/menu_layout.h"
#include "platform/gui/option_menu.h"
#include "tests/support/contact_sheet.h"
#include "tests/support/editor_page_state_list.h"
#include "tests/support/editor_rig.h"
#include "tests/support/gui_test_kit.h"

namespace {

using editortest::PageState;
using qx::gui::RgbaImage;
using qx::test::WritePngFile;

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

// Draws the popup it is asked for over a copy of the window, below the menu's button as a window
// backend opens it, with one entry under the pointer; chooses nothing.
class PopupPicture final : public qx::gui::MenuChooser {
public:
    PopupPicture(const RgbaImage& window, int pointed) : shot(window), pointed(pointed) {}
    bool choose(qx::gui::COptionMenu& root, const qx::gui::CRect& button, qx::gui::MenuChoice&) override
    {
        RgbaImage popup;
        qx::gui::MenuLayout::of(root).render(root, pointed, popup);
        for (int y = 0; y < popup.height() && button.bottom + y < shot.height(); ++y)
            for (int x = 0; x < popup.width() && button.left + x < shot.width(); ++x)
                std::copy_n(popup.pixel(x, y), 4, shot.pixel(button.left + x, button.bottom + y));
        return false;
    }
    RgbaImage shot;
    int pointed;
};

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
    std::vector<std::pair<std::string, RgbaImage>> shots;
    for (const PageState& state : editortest::AllPageStates()) {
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
        EXPECT_TRUE(WritePngFile(image, dir / (state.name + ".png")));
        shots.emplace_back(state.name, image);
        if (state.backPage)
            editor->FlipMainAndBackFrames();
    }
    // Filter 1's model menu, open.
    const ParameterControls_s* model = editor->GetParameterControls(474);
    ASSERT_TRUE(model && model->secondary);
    PopupPicture popup(editor->GetFrame()->image(), 1);
    editor->GetFrame()->setMenuChooser(&popup);
    const qx::gui::CRect button = model->secondary->getVisibleSizeInFrame();
    qx::gui::CPoint at(button.left + button.width() / 2, button.top + button.height() / 2);
    editor->GetFrame()->mouseDown(at, qx::gui::kLButton);
    editor->GetFrame()->mouseUp(at, 0);
    editor->GetFrame()->setMenuChooser(nullptr);
    EXPECT_NE(popup.shot, editor->GetFrame()->image());
    EXPECT_TRUE(WritePngFile(popup.shot, dir / "popup-filter-model.png"));
    shots.emplace_back("popup-filter-model", popup.shot);
    editor->close();
    engine->SetSynthEditor(previous);

    // The contact sheet, to be looked at.
    EXPECT_TRUE(WritePngFile(qx::test::ContactSheet(shots), dir / "contact-sheet.png"));
}

} // namespace
