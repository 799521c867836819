// Helpers for the GUI kit's tests.
#include "tests/support/gui_test_kit.h"

#include <cstdio>

namespace qx::gui::test {

// Plays the user's part in tests and records what the kit does. The chooser answers each popup
// with the next path of its script, walking down the submenus one title or index at a time, and
// writes the choice only on success. The recording control puts mouse and wheel calls into one
// list, worded by Describe, so a test can compare their order as plain text; draws and timer ticks
// are counted apart. RegionIs and PatternImage serve the pixel checks.
bool ScriptedChooser::choose(COptionMenu& root, const CRect& button, MenuChoice& choice)
{
    lastButton = button;
    // A popup beyond the script's end is dismissed like an empty path, but still counts in shown.
    const std::string path = shown < static_cast<int>(script.size()) ? script[shown] : "";
    ++shown;
    if (path.empty()) return false;
    COptionMenu* menu = &root;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        int found = -1;
        // "#2" picks index 2; a lone "#" is compared as a title.
        if (part.size() > 1 && part[0] == '#') {
            found = std::stoi(part.substr(1));
        } else {
            // Among equal titles the first wins.
            for (int k = 0; k < menu->getNbEntries(); ++k)
                if (menu->getEntry(k) == part) { found = k; break; }
        }
        if (found < 0) return false;
        if (slash == std::string::npos) {
            // The choice names the menu that holds the entry, not the root: for "Saw/Warm" it is
            // the submenu under "Saw".
            choice.menu = menu;
            choice.index = found;
            return true;
        }
        menu = menu->getSubMenu(found);
        if (!menu) return false;
        start = slash + 1;
    }
}

std::string Describe(const CPoint& p, const CButtonState& b)
{
    std::string s = std::to_string(p.x) + "," + std::to_string(p.y);
    const std::pair<uint32_t, const char*> flags[] = {{kLButton, "L"}, {kRButton, "R"}, {kShift, "S"},
                                                      {kControl, "C"}, {kAlt, "A"}, {kDoubleClick, "D"}};
    std::string f;
    // Letters follow the table's order, so left with Shift always reads "LS".
    for (const auto& [bit, name] : flags)
        if (b & bit) f += name;
    return f.empty() ? s : s + " " + f;
}

CMouseEventResult RecordingControl::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    calls.push_back("down " + Describe(where, buttons));
    // The press is recorded even when the test sets an answer that refuses it.
    return answer;
}

CMouseEventResult RecordingControl::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    calls.push_back("moved " + Describe(where, buttons));
    return kMouseEventHandled;
}

CMouseEventResult RecordingControl::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    calls.push_back("up " + Describe(where, buttons));
    return kMouseEventHandled;
}

bool RecordingControl::onWheel(const CPoint& where, float distance, const CButtonState& buttons)
{
    char d[32];
    // %g drops trailing zeros, so a distance of 1 is recorded as "wheel 1 3,4".
    std::snprintf(d, sizeof d, "%g", static_cast<double>(distance));
    calls.push_back(std::string("wheel ") + d + " " + Describe(where, buttons));
    return true;
}

void RecordingControl::notify(CView*, const char* message)
{
    if (std::string(message) == kMsgTimer) {
        ++ticks;
        // The time comes from the installed clock, so under FakeGuiClock it is the time the test
        // has stepped to.
        tickTimes.push_back(CurrentGuiClock().milliseconds());
    }
}

void RecordingControl::draw(CDrawContext* context)
{
    ++draws;
    context->setFillColor(colour);
    context->fillRect(getViewSize());
    setDirty(false);
}

bool RegionIs(const RgbaImage& image, const CRect& region, CColor colour)
{
    // Right and bottom are exclusive, and an empty region counts as a match.
    for (int y = region.top; y < region.bottom; ++y)
        for (int x = region.left; x < region.right; ++x)
            if (!(image.colourAt(x, y) == colour)) return false;
    return true;
}

RgbaImage PatternImage(int width, int height, uint8_t alpha)
{
    RgbaImage img(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = img.pixel(x, y);
            // Bytes wrap at 256. The second fixes y and the first then fixes x, so no two pixels
            // share a colour in an image up to 256 by 256.
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(y * 3);
            p[2] = static_cast<uint8_t>(x ^ y);
            p[3] = alpha;
        }
    return img;
}

} // namespace qx::gui::test
