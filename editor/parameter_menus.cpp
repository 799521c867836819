// CMenuBase, CMenuSimple, CSubMenuJx, CMenuWithSub and CMenuFileList: entries from list texts,
// groups into sub-menus, values of choices, and file listings.
#include "editor/parameter_menus.h"

#include <algorithm>

#include "framework/preset_folder_list.h"

using namespace qx::gui;

namespace {

constexpr CFontDesc kMenuFont{11, kNormalFace};

} // namespace

// ---- CMenuBase ------------------------------------------------------------------------------------

CMenuBase::CMenuBase(const CRect& size, CControlListenerJx* listener, int32_t tag, CBitmap* background,
                     CBitmap* pressed, int32_t style)
    : COptionMenu(size, listener, tag, background, pressed, style), touchListener(listener)
{
    if (!background) setTransparency(true);
}

CMouseEventResult CMenuBase::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // Stored before the popup runs, because the choice reaches the listener inside the base call
    // and a handler that asks IsRightButton() there must see this press, not the previous one.
    rightButton = buttons.isRightButton();
    remember();  // the choice may remove the menu from its page
    const CMouseEventResult result = COptionMenu::onMouseDown(where, buttons);
    if (result != kMouseEventNotHandled && touchListener) touchListener->ControlTouched(this, rightButton);
    // This may drop the last reference and destroy the menu, so it comes after the last use of a
    // member; the result is returned from a local.
    forget();
    return result;
}

// ---- CMenuSimple ----------------------------------------------------------------------------------

CMenuSimple::CMenuSimple(const CRect& size, CControlListenerJx* listener, int32_t tag, const ParameterList_s& l,
                         CColor fontColour, bool text, CBitmap* background, CBitmap* pressed, int32_t style,
                         bool buildNow, CHoriTxtAlign alignment)
    : CMenuBase(size, listener, tag, background, pressed, style), list(l), drawText(text)
{
    setFont(kMenuFont);
    setFontColor(fontColour);
    setHoriAlign(alignment);
    // Calls in a constructor do not reach a derived override, and the qualified name makes that
    // plain. A derived class with its own Rebuild passes buildNow as false and builds from its own
    // constructor, once its members exist.
    if (buildNow) CMenuSimple::Rebuild();
}

bool CMenuSimple::HasUsableTable() const
{
    // Checks just that the table can be cut into fields, not that it covers the whole range; Field
    // answers empty for a value whose text would start past the end.
    return !list.table.empty() && list.entryWidth >= 1 && list.entryWidth <= kMaxEntryWidth;
}

std::string_view CMenuSimple::Field(int32_t v) const
{
    if (!HasUsableTable() || v < 0) return {};
    // v counts from the list's minimum, not from zero raw. With a width of 8, value 3 starts at
    // character 24 and takes 24 to 31; a table that ends earlier gives a shorter field, since
    // substr stops at the end.
    const size_t start = static_cast<size_t>(v) * static_cast<size_t>(list.entryWidth);
    if (start >= list.table.size()) return {};
    return std::string_view(list.table).substr(start, static_cast<size_t>(list.entryWidth));
}

float CMenuSimple::getValue() const
{
    const int32_t span = list.maximum - list.minimum;
    // A list of one value has span 0, so this test also prevents a division by zero. With a range
    // of 0 to 4, entry 3 gives 3 / 4 = 0.75.
    if (span <= 0 || getCurrent() < 0) return 0.0f;
    return static_cast<float>(getCurrent()) / static_cast<float>(span);
}

void CMenuSimple::SetNormalizedValue(float x)
{
    const float span = static_cast<float>(list.maximum - list.minimum);
    // The 0.1 makes up for a product that falls just short of a whole number: 2.9999998 becomes
    // about 3.1 and truncates to 3. It is not rounding to the nearest: span 4 and x = 0.7 give
    // 2.9, thus entry 2.
    setCurrent(static_cast<int32_t>(span * x + 0.1f));
}

bool CMenuSimple::AddEntryFromTable(COptionMenu* target, int32_t v, int32_t position, int32_t skip)
{
    if (!target || v < 0 || position < 0 || v > list.maximum - list.minimum) return false;
    std::string_view field = Field(v);
    // A skip as long as the field or longer leaves an empty text instead of making substr throw.
    // For "Saw$Classic" a skip of 4 leaves "Classic".
    field = skip > 0 && static_cast<size_t>(skip) < field.size() ? field.substr(static_cast<size_t>(skip))
            : skip > 0                                            ? std::string_view()
                                                                  : field;
    std::string text(field);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // With no characters skipped, "Saw$Classic" is shown as "Saw Classic"; a second "$" stays as
    // it is.
    const size_t dollar = text.find('$');
    if (dollar != std::string::npos) text[dollar] = ' ';
    return target->addEntry(text.c_str(), position);
}

void CMenuSimple::Rebuild()
{
    if (!HasUsableTable()) return;
    removeAllEntry();
    // Entry i stands for raw value minimum + i, and getValue and SetNormalizedValue rely on this
    // match of position and offset. A range of 1 to 5 gives entries 0 to 4, and a raw current
    // value of 3 selects entry 2.
    for (int32_t i = 0; i <= list.maximum - list.minimum; ++i) AddEntry(this, i, i);
    const int32_t current = list.current - list.minimum;
    setCurrent(current);
    checkEntryAlone(current);
}

void CMenuSimple::draw(CDrawContext* context)
{
    // Without its text the menu draws nothing: the page under it shows its caption.
    if (drawText) COptionMenu::draw(context);
    setDirty(false);
}

// ---- CSubMenuJx -----------------------------------------------------------------------------------

CSubMenuJx::CSubMenuJx(const CRect& size, CControlListenerJx* listener, int32_t tag, CBitmap* background,
                       CBitmap* pressed, CColor fontColour, int32_t style, int32_t firstValue, int32_t count)
    : CMenuBase(size, listener, tag, background, pressed, style), valueCount(count)
{
    firstValueIndex = firstValue;
    setFont(kMenuFont);
    setFontColor(fontColour);
}

float CSubMenuJx::getValue() const
{
    if (valueCount <= 0) return 0.0f;
    // BuildSubMenu passes the whole list's maximum - minimum as valueCount, so the result is on
    // the same scale as the parent's values. With a span of 7, a group starting at value 3 and
    // entry 2 chosen, this is 5 / 7. Without a current entry it reports the group's first value.
    return static_cast<float>(firstValueIndex + std::max(0, getCurrent())) / static_cast<float>(valueCount);
}

// ---- CMenuWithSub ---------------------------------------------------------------------------------

CMenuWithSub::CMenuWithSub(const CRect& size, CControlListenerJx* listener, int32_t tag, const ParameterList_s& l,
                           CColor fontColour, bool text, CBitmap* background, CBitmap* pressed, int32_t style,
                           bool skip, CHoriTxtAlign alignment)
    : CMenuSimple(size, listener, tag, l, fontColour, text, background, pressed, style & ~kCheckStyle, false,
                  alignment),
      prefixSkip(skip), subMenuFontColour(fontColour)
{
    // The base was told not to build: Rebuild fills the vectors of this class, which do not exist
    // until the base constructor has finished.
    CMenuWithSub::Rebuild();
}

void CMenuWithSub::Rebuild()
{
    if (!HasUsableTable()) return;
    removeAllEntry();  // releases the sub-menus
    // The pointers own nothing, so once the entries are gone they may dangle and must be dropped
    // before new groups are added.
    subMenus.clear();
    const int32_t n = std::max(0, ValueCount());
    holders.assign(static_cast<size_t>(n), nullptr);
    directPositions.assign(static_cast<size_t>(n), -1);
    // Indexed by top-level position, unlike the two vectors above, which are indexed by value.
    // There are at most as many direct entries as values, so n slots suffice.
    topValues.assign(static_cast<size_t>(n), -1.0f);
    directCount = 0;
    currentValue = 0;
    int32_t cursor = 0;
    while (cursor < n) AddGroupOrEntry(cursor, n);
    const int32_t current = list.current - list.minimum;
    if (current >= 0 && current < n) currentValue = current;
    if (directPositions.empty() || current < 0 || current >= n) return;
    // A value inside a sub-menu has -1 here, so no top-level entry is selected for it and
    // currentValue alone records it.
    if (directPositions[current] >= 0) {
        setCurrent(directPositions[current]);
        checkEntryAlone(directPositions[current]);
    }
}

int32_t CMenuWithSub::GetGroupPrefixLength(int32_t v) const
{
    const std::string_view field = Field(v);
    const size_t dollar = field.find('$');
    return dollar == std::string_view::npos ? 0 : static_cast<int32_t>(dollar);
}

bool CMenuWithSub::IsSameGroup(int32_t v, int32_t valueCount) const
{
    if (v + 1 >= valueCount) return false;
    const int32_t prefix = GetGroupPrefixLength(v);
    // No "$", or one at the very start, means no group. Neighbours are compared in pairs, so a
    // group is an unbroken run of values, and a prefix that occurs once stays a direct entry.
    if (prefix <= 0) return false;
    const std::string_view a = Field(v), b = Field(v + 1);
    const size_t L = static_cast<size_t>(prefix);
    // The next field belongs to the group only when its own "$" ends the same prefix: "Sawtooth"
    // after "Saw$Classic" is an entry of its own, not the item "ooth" of the Saw group.
    return b.size() > L && a.substr(0, L) == b.substr(0, L) && b[L] == '$';
}

std::string CMenuWithSub::GetGroupTitle(int32_t k, int32_t v, int32_t prefixLength)
{
    CSubMenuJx* sub = GetSubMenuAt(k);
    if (!sub || prefixLength < 1) return {};
    sub->SetTitle(Field(v).substr(0, static_cast<size_t>(prefixLength)));
    return sub->GetTitle();
}

CSubMenuJx* CMenuWithSub::BuildSubMenu(int32_t& cursor, int32_t valueCount, int32_t prefixLength, bool skip)
{
    const int32_t first = cursor;
    auto* sub = new CSubMenuJx(getViewSize(), this, getTag(), getBackground(), nullptr, subMenuFontColour, getStyle(),
                               first, list.maximum - list.minimum);
    while (cursor < valueCount) {
        // The extra 1 skips the "$" as well. Positions restart at 0 in each sub-menu, so an
        // entry's value is first plus its position.
        if (skip) AddEntryFromTable(sub, cursor, cursor - first, prefixLength + 1);
        else AddEntry(sub, cursor, cursor - first);
        // Tested after the entry is added, so the last member of the group is included. For a
        // group of values 3, 4 and 5 the test fails at 5 and the cursor ends at 6.
        const bool same = IsSameGroup(cursor, valueCount);
        ++cursor;
        if (!same) break;
    }
    return sub;
}

void CMenuWithSub::AddGroupOrEntry(int32_t& cursor, int32_t valueCount)
{
    // Past the kit's limit of sub-menus a group's entries stay direct entries.
    if (cursor + 1 < valueCount && GetSubMenuCount() < kMaxSubMenus && IsSameGroup(cursor, valueCount)) {
        const int32_t first = cursor;
        const int32_t prefix = GetGroupPrefixLength(cursor);
        CSubMenuJx* sub = BuildSubMenu(cursor, valueCount, prefix, prefixSkip);
        // Must come before GetGroupTitle, which finds the sub-menu by its index in this vector.
        subMenus.push_back(sub);
        const std::string title = GetGroupTitle(GetSubMenuCount() - 1, first, prefix);
        if (!addEntry(sub, title.c_str())) {
            // The kit refused the sub-menu: its values have no entry.
            subMenus.pop_back();
            // BuildSubMenu has already recorded the sub-menu as holder of these values through
            // AddEntryFromTable; left in place, the pointers would outlive it.
            for (int32_t v = first; v < cursor; ++v) holders[v] = nullptr;
        }
        sub->forget();  // the entry holds it (or, refused, it goes now)
        return;
    }
    // directCount leaves sub-menus out. For A, Saw$x, Saw$y, B the entry B asks for position 1,
    // although the Saw sub-menu was added before it.
    AddEntry(this, cursor, directCount);
    ++cursor;
}

bool CMenuWithSub::AddEntryFromTable(COptionMenu* target, int32_t v, int32_t position, int32_t skip)
{
    // Runs for sub-menu entries too, which is how holders gets filled. Nothing is recorded when
    // the base adds nothing, so the value keeps a null holder.
    if (!CMenuSimple::AddEntryFromTable(target, v, position, skip)) return false;
    if (v < static_cast<int32_t>(holders.size())) holders[v] = target;
    if (target == this && directCount < static_cast<int32_t>(topValues.size())) {
        const int32_t span = list.maximum - list.minimum;
        topValues[directCount] = span > 0 ? static_cast<float>(v) / static_cast<float>(span) : 0.0f;
        if (v < static_cast<int32_t>(directPositions.size())) directPositions[v] = directCount;
        ++directCount;
    }
    return true;
}

float CMenuWithSub::getValue() const
{
    const int32_t k = getCurrent();
    if (k < 0 || k >= static_cast<int32_t>(topValues.size())) return 0.0f;
    // Slots without a direct entry hold -1, which is reported as 0. Choices inside a sub-menu get
    // their value from CSubMenuJx::getValue.
    return std::max(0.0f, topValues[k]);
}

COptionMenu* CMenuWithSub::HolderOf(int32_t v) const
{
    return v >= 0 && v < static_cast<int32_t>(holders.size()) ? holders[v] : nullptr;
}

void CMenuWithSub::SetNormalizedValue(float x)
{
    setDirty();
    if (list.minimum < list.maximum)
        currentValue = static_cast<int32_t>(static_cast<float>(list.maximum - list.minimum) * x + 0.1f);
    COptionMenu* holder = HolderOf(currentValue);
    if (!holder) return;
    // Each menu counts its own positions: value 5 in a sub-menu that starts at 3 is entry 2. The
    // cast holds because a holder is either this menu or one made by BuildSubMenu.
    const int32_t position = holder == this ? directPositions[currentValue]
                                            : currentValue - static_cast<CSubMenuJx*>(holder)->GetFirstValueIndex();
    holder->setCurrent(position);
    // The popup's check mark goes with the value shown, not with the value the menu was built at.
    checkEntryAlone(-1);
    // The old mark may be in a different menu from the new one, so all are cleared before the
    // holder sets its own.
    for (CSubMenuJx* sub : subMenus) sub->checkEntryAlone(-1);
    holder->checkEntryAlone(position);
}

std::string CMenuWithSub::ShownEntryText() const
{
    const COptionMenu* holder = HolderOf(currentValue);
    return holder ? holder->getEntry(holder->getCurrent()) : std::string();
}

void CMenuWithSub::SyncLook(COptionMenu& sub) const
{
    // The kit's setters are not virtual: the sub-menu takes this menu's look when it draws here.
    sub.setViewSize(getViewSize(), false);
    sub.setFont(getFont());
    sub.setFontColor(getFontColor());
    sub.setHoriAlign(getHoriAlign());
    sub.setStyle(getStyle());
    sub.setBackOffset(getBackOffset());
}

void CMenuWithSub::draw(CDrawContext* context)
{
    COptionMenu* holder = HolderOf(currentValue);
    if (!holder) return;  // a value outside the list: nothing, and the menu stays dirty
    if (holder == this) {
        CMenuSimple::draw(context);
        return;
    }
    if (drawText) {
        SyncLook(*holder);
        holder->draw(context);
    }
    // The holder did the drawing, so this menu's own dirty flag has to be cleared here.
    setDirty(false);
}

// ---- CMenuFileList --------------------------------------------------------------------------------

CMenuFileList::CMenuFileList(const CRect& size, CControlListenerJx* listener, int32_t tag, CBitmap* background,
                             const PresetFolderList_c* l, int32_t number, std::string_view text)
    : COptionMenu(size, listener, tag, background, nullptr, kCheckStyle), listing(l), listNumber(number),
      placeholder(text.substr(0, kMaxPlaceholder))
{
    setNbItemsPerColumn(kEntriesPerColumn);
    if (!background) setTransparency(true);
}

void CMenuFileList::Fill(int32_t index)
{
    if (!listing) return;
    if (isPopupOpen()) {
        // Several requests during one popup collapse into one refill, with the last index given.
        fillDeferred = true;
        deferredIndex = index;
        return;
    }
    fillDeferred = false;
    removeAllEntry();
    const int32_t count = listing->GetCount();
    if (count <= 0) {
        addEntry(placeholder.c_str());
    } else {
        // Every entry is listed even when the index names none (a stale or rescanned listing), so
        // the user can still pick a program from it.
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = listing->GetEntryBaseName(i);
            // An unnamed file still gets an entry, so that entry positions stay equal to listing
            // indices.
            addEntry(name.empty() ? "unknown" : name.c_str());
        }
    }
    if (setCurrent(index)) checkEntryAlone(index);
    else checkEntryAlone(-1);
}

CMouseEventResult CMenuFileList::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    remember();
    const CMouseEventResult result = COptionMenu::onMouseDown(where, buttons);
    // Carries out a refill put off while the popup was open. It needs the menu alive, hence its
    // place before forget().
    if (fillDeferred) Fill(deferredIndex);
    forget();
    return result;
}
