// The editor's parameter menus, built on the kit's option menu: CMenuBase (remembers the button of
// the last press and sends the touch notice), CMenuSimple (one entry per value of a list
// parameter), CMenuWithSub (the grouped form the editor creates: "Group$Item" entries gathered
// into one sub-menu per group), CSubMenuJx (one such sub-menu, reporting values of the whole list)
// and CMenuFileList (the file names of a preset or bank folder), with ParameterList_s, what a
// menu reads of its list parameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/control_listener.h"
#include "platform/gui/option_menu.h"

class PresetFolderList_c;

// A list parameter as a menu reads it once: its raw range, the width of one entry text, the entry
// texts one after another (each padded to the width) and its current value. The editor fills it
// from the engine.
struct ParameterList_s {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t entryWidth = 0;
    std::string table;
    int32_t current = 0;
};

class CMenuBase : public qx::gui::COptionMenu {
public:
    // The listener is the kit's listener and receives the touch notice too. Without a background
    // bitmap the menu draws no fill behind its text.
    CMenuBase(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, qx::gui::CBitmap* background,
              qx::gui::CBitmap* pressed, int32_t style);

    // Runs the popup (the choice reaches the listener before this returns), then the touch notice.
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;

    bool IsRightButton() const { return rightButton; }
    int32_t GetFirstValueIndex() const { return firstValueIndex; }

protected:
    int32_t firstValueIndex = 0;
    bool rightButton = false;
    CControlListenerJx* touchListener;
};

class CMenuSimple : public CMenuBase {
public:
    // Entry widths the menus accept: 1..kMaxEntryWidth.
    static constexpr int32_t kMaxEntryWidth = 319;

    CMenuSimple(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, const ParameterList_s& list,
                qx::gui::CColor fontColour, bool drawText, qx::gui::CBitmap* background, qx::gui::CBitmap* pressed,
                int32_t style, bool buildNow, qx::gui::CHoriTxtAlign alignment);

    // The current entry as a value of the list: index / (maximum - minimum), 0 without a range.
    float getValue() const override;
    void draw(qx::gui::CDrawContext* context) override;

    // Makes the entry of the value current: index = integer part of (maximum - minimum) x x + 0.1.
    virtual void SetNormalizedValue(float x);
    // Adds value v's text to the target menu at a position, without its first `skip` characters,
    // trailing blanks removed and the first "$" shown as a blank. False when nothing was added.
    virtual bool AddEntryFromTable(qx::gui::COptionMenu* target, int32_t v, int32_t position, int32_t skip);
    bool AddEntry(qx::gui::COptionMenu* target, int32_t v, int32_t position)
    {
        return AddEntryFromTable(target, v, position, 0);
    }
    // One entry per value, the current value's entry current and checked.
    virtual void Rebuild();

    const ParameterList_s& GetList() const { return list; }
    int32_t ValueCount() const { return list.maximum - list.minimum + 1; }
    bool IsDrawingText() const { return drawText; }

protected:
    // The field of value v (padded to the width), empty outside the table.
    std::string_view Field(int32_t v) const;
    bool HasUsableTable() const;

    ParameterList_s list;
    bool drawText;
};

class CSubMenuJx : public CMenuBase {
public:
    static constexpr size_t kMaxTitle = 79;

    CSubMenuJx(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, qx::gui::CBitmap* background,
               qx::gui::CBitmap* pressed, qx::gui::CColor fontColour, int32_t style, int32_t firstValue,
               int32_t valueCount);

    // (first value + current entry) / value count, 0 without values.
    float getValue() const override;

    void SetTitle(std::string_view title) { this->title.assign(title.substr(0, kMaxTitle)); }
    const std::string& GetTitle() const { return title; }
    int32_t GetValueCount() const { return valueCount; }

private:
    int32_t valueCount;
    std::string title;
};

class CMenuWithSub : public CMenuSimple, public CControlListenerJx {
public:
    // Groups beyond this many stay direct entries.
    static constexpr int32_t kMaxSubMenus = 32;

    // Built at once. The check-mark style bit is cleared: the popup shows no check marks.
    CMenuWithSub(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, const ParameterList_s& list,
                 qx::gui::CColor fontColour, bool drawText, qx::gui::CBitmap* background, qx::gui::CBitmap* pressed,
                 int32_t style, bool prefixSkip, qx::gui::CHoriTxtAlign alignment);

    // The value stored for the current top-level entry.
    float getValue() const override;
    // The current value's entry is shown in this menu's rectangle, also when a sub-menu holds it.
    void draw(qx::gui::CDrawContext* context) override;
    void SetNormalizedValue(float x) override;
    bool AddEntryFromTable(qx::gui::COptionMenu* target, int32_t v, int32_t position, int32_t skip) override;
    void Rebuild() override;

    // Position of the first "$" in value v's field; 0 when it has none (or starts with one).
    virtual int32_t GetGroupPrefixLength(int32_t v) const;
    // Names sub-menu k after the first L characters of value v's field; the title, or empty.
    virtual std::string GetGroupTitle(int32_t k, int32_t v, int32_t prefixLength);
    // Whether value v + 1 continues v's group: the same prefix, followed by a "$" too.
    virtual bool IsSameGroup(int32_t v, int32_t valueCount) const;
    // Gathers the group starting at the cursor into a new sub-menu; the cursor ends past it.
    virtual CSubMenuJx* BuildSubMenu(int32_t& cursor, int32_t valueCount, int32_t prefixLength, bool skip);
    virtual void AddGroupOrEntry(int32_t& cursor, int32_t valueCount);

    // The sub-menus are told nothing: the kit reports choices to the root menu's listener.
    void valueChanged(qx::gui::CControl*) override {}

    int32_t GetSubMenuCount() const { return static_cast<int32_t>(subMenus.size()); }
    CSubMenuJx* GetSubMenuAt(int32_t k) const { return k >= 0 && k < GetSubMenuCount() ? subMenus[k] : nullptr; }
    int32_t GetCurrentValueIndex() const { return currentValue; }
    // The menu holding value v's entry (null when it has none) and the text shown now.
    qx::gui::COptionMenu* HolderOf(int32_t v) const;
    std::string ShownEntryText() const;

private:
    void SyncLook(qx::gui::COptionMenu& sub) const;

    std::vector<CSubMenuJx*> subMenus;            // the entries hold the references
    std::vector<qx::gui::COptionMenu*> holders;   // per value
    std::vector<int32_t> directPositions;         // per value; -1 when not a direct entry
    std::vector<float> topValues;                 // per top-level position; -1 when none
    int32_t directCount = 0;
    int32_t currentValue = 0;
    bool prefixSkip;
    qx::gui::CColor subMenuFontColour;
};

class CMenuFileList : public qx::gui::COptionMenu {
public:
    static constexpr int kEntriesPerColumn = 26;
    static constexpr size_t kMaxPlaceholder = 79;

    // The listing is the one to show (not owned; it outlives the menu). The popup checks the
    // current entry and breaks columns after 26 entries.
    CMenuFileList(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, qx::gui::CBitmap* background,
                  const PresetFolderList_c* listing, int32_t listNumber, std::string_view placeholder);

    // Lists the folder again with the entry at the index current and checked. An empty listing
    // shows the placeholder alone; an index outside the listing lists every entry and checks none.
    // While this menu's popup is open the refill waits until it closes, so the entries the user
    // is choosing from do not change under the pointer.
    void Fill(int32_t index);
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;

    const std::string& GetPlaceholder() const { return placeholder; }
    int32_t GetListNumber() const { return listNumber; }
    bool HasDeferredFill() const { return fillDeferred; }

private:
    const PresetFolderList_c* listing;
    int32_t listNumber;
    std::string placeholder;
    bool fillDeferred = false;
    int32_t deferredIndex = 0;
};
