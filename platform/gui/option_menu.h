// COptionMenu: a list of entries (and sub-menus) shown as a popup from a press, drawing its current
// entry's text like a parameter display. The chosen entry becomes current in the menu holding it
// and the root menu's listener is told, with that menu. MenuChooser runs the popup: natively in a
// window backend, by script in tests.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/param_display.h"

namespace qx::gui {

class COptionMenu;

struct MenuChoice {
    COptionMenu* menu = nullptr;  // the menu holding the chosen entry (the root or a sub-menu)
    int index = -1;
};

class MenuChooser {
public:
    virtual ~MenuChooser() = default;
    // Shows the root menu next to `button` (frame coordinates) and waits for the choice; false when
    // the popup was dismissed without one.
    virtual bool choose(COptionMenu& root, const CRect& button, MenuChoice& choice) = 0;
};

// Style bit: a check mark on the current entry.
inline constexpr int32_t kCheckStyle = 0x400;

class COptionMenu : public CParamDisplay {
public:
    static constexpr int kMaxEntries = 208;
    static constexpr int kMaxSubMenus = 32;

    COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background = nullptr,
                CBitmap* pressed = nullptr, int32_t style = 0);

    // Inserts before `index`; appends when index is -1 or the count. False when the menu is full.
    bool addEntry(const char* text, int index = -1);
    // Appends a sub-menu entry (the menu takes a reference). False when full.
    bool addEntry(COptionMenu* subMenu, const char* title);
    void removeAllEntry();
    int getNbEntries() const { return static_cast<int>(entries_.size()); }
    const std::string& getEntry(int index) const;
    COptionMenu* getSubMenu(int index) const;
    int getNbSubMenus() const;

    // Indices outside the entries are ignored.
    bool setCurrent(int index);
    int getCurrent() const { return current_; }
    void setValue(float value) override;
    void checkEntry(int index, bool checked);
    void checkEntryAlone(int index);
    // Checked explicitly, or current under kCheckStyle.
    bool isChecked(int index) const;

    void setNbItemsPerColumn(int count) { perColumn_ = count > 0 ? count : 0; }
    int getNbItemsPerColumn() const { return perColumn_; }  // 0: one column
    int columnOf(int index) const { return perColumn_ > 0 ? index / perColumn_ : 0; }

    bool isPopupOpen() const { return popupOpen_; }
    // The result of the last popup of this (root) menu.
    const MenuChoice& getLastResult() const { return last_; }
    // Opens the popup as a press would; true when an entry was chosen.
    bool popup();
    // Whether the menu is this one or one of its sub-menus, at any depth.
    bool holds(const COptionMenu* menu) const;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    bool isTypeOf(const char* name) const override;

protected:
    ~COptionMenu() override;
    std::string displayText() const override;

private:
    struct Entry {
        std::string title;
        COptionMenu* subMenu = nullptr;
        bool checked = false;
    };
    std::vector<Entry> entries_;
    int current_ = -1;
    int perColumn_ = 0;
    CBitmap* pressed_ = nullptr;
    bool popupOpen_ = false;
    MenuChoice last_;
};

} // namespace qx::gui
