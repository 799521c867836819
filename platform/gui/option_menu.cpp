// COptionMenu: entries, checks, the popup and its result.
#include "platform/gui/option_menu.h"

#include <cstring>

#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"
#include "platform/os/library_static.h"

namespace qx::gui {

// Keeps a list of titled entries, some carrying a sub-menu, and runs them as a popup through the
// frame's chooser. A press calls popup(), which checks the choice against the current tree, makes
// it current in the menu that holds it and tells this menu's listener. current_ is -1 or a valid
// index, and changing it through setCurrent also updates the control value.
COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                         CBitmap* pressed, int32_t style)
    : CParamDisplay(size, background, style), pressed_(pressed)
{
    setListener(listener);
    setTag(tag);
    if (pressed_) pressed_->remember();
}

COptionMenu::~COptionMenu()
{
    // Drops the references addEntry took on sub-menus; the line below gives back the one the
    // constructor took on the pressed bitmap.
    removeAllEntry();
    if (pressed_) pressed_->forget();
}

bool COptionMenu::addEntry(const char* text, int index)
{
    if (getNbEntries() >= kMaxEntries) return false;
    Entry e;
    e.title = text ? text : "";
    if (index < 0 || index >= getNbEntries()) {
        entries_.push_back(std::move(e));
    } else {
        entries_.insert(entries_.begin() + index, std::move(e));
        // Keeps the same entry current when one goes in before it: with current_ 2, inserting at 1
        // makes it 3. With no current entry, -1 is below every index and stays.
        if (current_ >= index) ++current_;
    }
    setDirty();
    return true;
}

bool COptionMenu::addEntry(COptionMenu* subMenu, const char* title)
{
    if (!subMenu || subMenu == this || getNbSubMenus() >= kMaxSubMenus) return false;
    if (!addEntry(title)) return false;
    // The title overload was called without an index, so the new entry is the last one.
    entries_.back().subMenu = subMenu;
    subMenu->remember();
    return true;
}

void COptionMenu::removeAllEntry()
{
    for (Entry& e : entries_)
        if (e.subMenu) e.subMenu->forget();
    entries_.clear();
    current_ = -1;
    setDirty();
}

const std::string& COptionMenu::getEntry(int index) const
{
    // Never destroyed (and empty, so it holds nothing of the heap): a host's GUI thread may still
    // idle an editor while exit() runs the library's static destructors.
    static const qx::os::LibraryStatic<std::string> none;
    return index >= 0 && index < getNbEntries() ? entries_[index].title : *none;
}

COptionMenu* COptionMenu::getSubMenu(int index) const
{
    return index >= 0 && index < getNbEntries() ? entries_[index].subMenu : nullptr;
}

int COptionMenu::getNbSubMenus() const
{
    int n = 0;
    for (const Entry& e : entries_) n += e.subMenu != nullptr;
    return n;
}

bool COptionMenu::setCurrent(int index)
{
    if (index < 0 || index >= getNbEntries()) return false;
    if (index != current_) setDirty();
    current_ = index;
    // Qualified, because this class's setValue calls setCurrent and would recurse without end.
    CControl::setValue(static_cast<float>(index));
    return true;
}

void COptionMenu::setValue(float value)
{
    // Truncates toward zero, so 2.9 selects entry 2.
    setCurrent(static_cast<int>(value));
}

void COptionMenu::checkEntry(int index, bool checked)
{
    if (index >= 0 && index < getNbEntries()) entries_[index].checked = checked;
}

void COptionMenu::checkEntryAlone(int index)
{
    // An index outside the entries clears every check.
    for (int k = 0; k < getNbEntries(); ++k) entries_[k].checked = k == index;
}

bool COptionMenu::isChecked(int index) const
{
    if (index < 0 || index >= getNbEntries()) return false;
    return entries_[index].checked || ((getStyle() & kCheckStyle) && index == current_);
}

std::string COptionMenu::displayText() const
{
    return getEntry(current_);
}

void COptionMenu::draw(CDrawContext* context)
{
    if (popupOpen_ && pressed_) {
        pressed_->draw(context, getViewSize(), getBackOffset());
        if (!(getStyle() & kNoTextStyle)) drawText(context, displayText());
        setDirty(false);
        return;
    }
    CParamDisplay::draw(context);
}

bool COptionMenu::popup()
{
    CFrame* frame = getFrame();
    MenuChooser* chooser = frame ? frame->getMenuChooser() : nullptr;
    if (!chooser) return false;
    // Set before idling, so that a draw while the popup is open takes the pressed bitmap.
    popupOpen_ = true;
    setDirty();
    frame->doIdleStuff();
    MenuChoice choice;
    remember();  // the listener may remove this menu
    // The entries may have been refilled while the popup was open (idle keeps running in modal
    // loops): accept only a leaf entry of a menu still in this tree.
    const bool chosen = chooser->choose(*this, getVisibleSizeInFrame(), choice) && holds(choice.menu) &&
                        choice.index >= 0 && choice.index < choice.menu->getNbEntries() &&
                        !choice.menu->getSubMenu(choice.index);
    popupOpen_ = false;
    setDirty();
    if (chosen) {
        last_ = choice;
        choice.menu->setCurrent(choice.index);
        if (CControlListener* l = getListener()) l->valueChanged(choice.menu);
    }
    forget();
    return chosen;
}

// Searches depth first and compares addresses only, so `menu` itself is not dereferenced; popup()
// relies on this to reject a null or already removed menu before it reads the entry count.
bool COptionMenu::holds(const COptionMenu* menu) const
{
    if (menu == this) return true;
    for (const Entry& e : entries_)
        if (e.subMenu && e.subMenu->holds(menu)) return true;
    return false;
}

CMouseEventResult COptionMenu::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (!buttons.isLeftButton() && !buttons.isRightButton()) return kMouseEventNotHandled;
    // popup() returns once the choice was made or dismissed, so no move or release is wanted
    // afterwards, whatever its result.
    popup();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool COptionMenu::isTypeOf(const char* name) const
{
    return std::strcmp(name, "COptionMenu") == 0 || CParamDisplay::isTypeOf(name);
}

} // namespace qx::gui
