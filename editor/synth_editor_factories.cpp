// SynthEditor_c: the factories. Each creates one kind of control with the editor as its listener,
// registers it for its parameter and adds it to a container (which keeps it); sizes and pictures
// that cannot make a working control create nothing.
#include <algorithm>
#include <new>

#include "editor/buttons_pads.h"
#include "editor/knob_slider.h"
#include "editor/label_wave_display.h"
#include "editor/parameter_menus.h"
#include "editor/synth_editor.h"
#include "editor/value_displays.h"
#include "framework/command_codes.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/text_edit.h"
#include "platform/gui/view_container.h"
#include "framework/parameter.h"
#include "plugin/synth.h"

namespace {

// Text sizes of the kit's faces the factories choose from.
constexpr int kSmallText = 9;
constexpr int kTextSize = 11;
constexpr int kLargeText = 12;
constexpr int kLargestText = 14;
// A text field's back colour: dark behind light text (colour sum above this), light otherwise.
constexpr int kLightTextSum = 333;
constexpr qx::gui::CColor kDarkBack{20, 20, 40, 255};
constexpr qx::gui::CColor kLightBack{240, 240, 255, 255};

// Hands the page picture behind a new display to its constructor. A container without a picture
// gives null, which is passed on as it is, so the displays are also created on plain containers.
qx::gui::CBitmap* BackgroundOf(qx::gui::CViewContainer* container)
{
    return container ? container->getBackground() : nullptr;
}

// Places a newly made control; a control that could not be placed is released. The control, or
// null.
template <class C>
C* Placed(SynthEditor_c& editor, C* control, int32_t tag, qx::gui::CViewContainer* container)
{
    // The factories pass the result of a non-throwing new straight in, so a failed allocation
    // arrives here as null and becomes the factory's null result.
    if (!control)
        return nullptr;
    // On success the container keeps the control and the returned pointer is only a view of it. On
    // failure nobody has taken it over, so forget() drops the reference it was created with; the
    // pointer must not be used after that.
    if (!editor.PlaceControl(control, tag, container)) {
        control->forget();
        return nullptr;
    }
    return control;
}

} // namespace

// The counterpart of Placed for the kit's own text fields and menus, which go through
// PlaceSecondaryControl and have their type recorded in the parameter's entry. The tag indexes
// controls directly, so callers clamp it first.
template <class C>
C* SynthEditor_c::PlacedSecondary(C* control, int32_t tag, int32_t type, qx::gui::CViewContainer* container)
{
    if (!control)
        return nullptr;
    // The type first: placing shows the parameter, and the type says how.
    ParameterControls_s& entry = controls[static_cast<size_t>(tag)];
    // Kept because the entry may already describe an earlier control of the same parameter. If
    // placing fails, the old type is put back and the entry reads as it did before the call.
    const int32_t previousType = entry.type;
    entry.type = type;
    if (!PlaceSecondaryControl(control, tag, container)) {
        entry.type = previousType;
        control->forget();
        return nullptr;
    }
    return control;
}

// The first rectangle, x to height, is the whole control; the travel values describe the line the
// handle moves along. Both are built from plain container coordinates, so the travel position is
// not relative to x and y.
CControlJx* SynthEditor_c::AddSlider(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height, int32_t travelX,
                                     int32_t travelY, int32_t travelWidth, int32_t travelHeight,
                                     qx::gui::CBitmap* pageBackground, qx::gui::CBitmap* handle,
                                     qx::gui::CViewContainer* container)
{
    if (!engine || !container)
        return nullptr;
    // The handle picture is optional here; without one both sizes count as 0 in the sums below.
    const int32_t handleWidth = handle ? handle->getWidth() : 0;
    const int32_t handleHeight = handle ? handle->getHeight() : 0;
    // The travel area widened by the handle, so the handle's middle reaches both ends.
    const bool horizontal = width > height;
    // Along the direction of movement the area grows by about half a handle at each end; across
    // it, the area is centred on the line and as thick as the handle. Example, horizontal: handle
    // 20 x 16, travel at 10, 12 sized 80 x 4. r is 9 and o is 6, giving 1, 6 to 99, 22. A handle
    // kept inside that has its middle between 11 and 89 on a line running from 10 to 90.
    const int32_t r = horizontal ? (handleWidth - 2) / 2 : (handleWidth - travelWidth) / 2;
    const int32_t o = horizontal ? (handleHeight - travelHeight) / 2 : (handleHeight - 2) / 2;
    const qx::gui::CRect size(travelX - r, travelY - o, travelX + r + travelWidth, travelY + o + travelHeight);
    auto* slider = new (std::nothrow) CSliderJx(qx::gui::CRect(x, y, x + width, y + height), size, this,
                                               ClampTag(tag), handle, pageBackground);
    return Placed(*this, slider, tag, container);
}

// Shows a parameter's value as text. Range, decimals and type are read from the engine once, while
// the display is being created.
CControlJx* SynthEditor_c::AddVarDisplay(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                         int32_t width, int32_t height, qx::gui::CColor fontColour)
{
    if (width <= 0 || height <= 0 || !engine || !container)
        return nullptr;
    // Clamped before anything else uses it, because the same number goes to the engine's getters,
    // to the control and, further down, to the index into controls.
    tag = ClampTag(tag);
    ParameterFormat_s format;
    format.minimum = engine->GetParameterMin(tag);
    format.maximum = engine->GetParameterMax(tag);
    format.decimals = engine->GetParameterEntryWidth(tag);
    format.type = engine->GetParameterType(tag);
    auto* display = Placed(*this,
                           new (std::nothrow) CVarDisplay(qx::gui::CRect(x, y, x + width, y + height), this, tag,
                                                          format, BackgroundOf(container)),
                           tag, container);
    if (!display)
        return nullptr;
    // The text size follows the height: 10 gives size 9, 11 to 13 give size 11, and a display 16
    // high gets size 12.
    const int size = height == 10 ? kSmallText : (height >= 11 && height <= 13) ? kTextSize : kLargeText;
    display->SetFont(qx::gui::CFontDesc{size, qx::gui::kNormalFace});
    display->SetColor(fontColour);
    display->SetTextAlignment(CControlJx::kAlignCentre);
    // Written only after placing succeeded, so a refused display leaves the parameter's entry
    // untouched. The other factories that set the type directly keep to the same order.
    controls[static_cast<size_t>(tag)].type = kControlVarDisplay;
    return display;
}

// Like the value display, but with a fixed text size and the editor's own text colour instead of
// one given by the caller.
CControlJx* SynthEditor_c::AddModDepthDisplay(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                              int32_t width, int32_t height)
{
    if (!engine || !container)
        return nullptr;
    tag = ClampTag(tag);
    // The rectangle sits one pixel lower than asked with its height unchanged: y 50 and height 12
    // give 51 to 63. Page layouts have to allow for that extra pixel at the bottom.
    auto* display = Placed(*this,
                           new (std::nothrow) CModDepthDisp(qx::gui::CRect(x, y + 1, x + width, y + 1 + height), this,
                                                            tag, BackgroundOf(container)),
                           tag, container);
    if (!display)
        return nullptr;
    display->SetFont(qx::gui::CFontDesc{kTextSize, qx::gui::kNormalFace});
    display->SetColor(textColour);
    display->SetTextAlignment(CControlJx::kAlignCentre);
    controls[static_cast<size_t>(tag)].type = kControlModDepthDisplay;
    return display;
}

// Takes finished rectangles instead of a position and size: the whole control, its text and the
// two areas for stepping down and up.
CControlJx* SynthEditor_c::AddPlusMinusDisplay(qx::gui::CViewContainer* container, int32_t tag,
                                               const qx::gui::CRect& size, qx::gui::CRect textArea,
                                               const qx::gui::CRect& minusArea, const qx::gui::CRect& plusArea,
                                               qx::gui::CColor fontColour, qx::gui::CBitmap* plusBitmap,
                                               qx::gui::CBitmap* minusBitmap)
{
    if (!engine || !container)
        return nullptr;
    tag = ClampTag(tag);
    // textArea is passed by value, so the caller's rectangle keeps its position. Only the top edge
    // moves, which makes the text area one pixel less high.
    textArea.top += 1;
    // The order changes here: this factory receives the minus area before the plus area, while the
    // constructor wants plus first. Both have the same type, so the compiler would not notice a
    // swap.
    auto* display = Placed(*this,
                           new (std::nothrow) CPlusMinusDisplay(size, this, tag, textArea, plusArea, minusArea,
                                                                BackgroundOf(container),
                                                                qx::gui::CFontDesc{kTextSize, qx::gui::kNormalFace},
                                                                fontColour, plusBitmap, minusBitmap),
                           tag, container);
    if (!display)
        return nullptr;
    controls[static_cast<size_t>(tag)].type = kControlPlusMinusDisplay;
    return display;
}

// ---- Buttons, areas and bars -----------------------------------------------------------------------

CControlJx* SynthEditor_c::AddTouchArea(qx::gui::CViewContainer* container, int32_t tag, int32_t command, int32_t a,
                                        int32_t b, int32_t x, int32_t y, int32_t width, int32_t height,
                                        bool autoRepeat, qx::gui::CBitmap* bitmap, int32_t frameCount)
{
    if (!engine || !container)
        return nullptr;
    tag = ClampTag(tag);
    return Placed(*this,
                  new (std::nothrow) CTouchAreaJx(qx::gui::CRect(x, y, x + width, y + height), this, tag, command, a,
                                                  b, autoRepeat, bitmap, frameCount),
                  tag, container);
}

// A touch area without picture or repeat whose command flips the frames. It differs from other
// touch areas only in its type, which is set on the control and in the parameter's entry so that
// the two agree.
CControlJx* SynthEditor_c::AddPageFlipArea(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                           int32_t width, int32_t height)
{
    CControlJx* area = AddTouchArea(container, tag, kCmdFlipFrames, 0, 0, x, y, width, height, false, nullptr, 0);
    if (!area)
        return nullptr;
    area->SetControlType(kControlPageFlip);
    // AddTouchArea clamped only its own copy of the tag, so it has to be clamped again before it
    // may serve as an index.
    controls[static_cast<size_t>(ClampTag(tag))].type = kControlPageFlip;
    return area;
}

// Creates the button, fills in the dialog it owns and places it last, so the dialog is complete by
// the time the control is registered and in the container.
CControlJx* SynthEditor_c::AddFileDialogControl(qx::gui::CViewContainer* container, int32_t tag, const char* title,
                                                const char* description, const ExtensionList_s& extensions,
                                                const char* registryValueName, const FilePath_c* startFolder,
                                                int32_t mode, qx::gui::CBitmap* bitmap, int32_t x, int32_t y,
                                                int32_t width, int32_t height)
{
    if (!engine || !container)
        return nullptr;
    auto* button = new (std::nothrow)
        CFileDialog4Jx(qx::gui::CRect(x, y, x + width, y + height), this, ClampTag(tag), engine, bitmap);
    if (!button)
        return nullptr;
    button->SetTextMode(true);
    button->SetLabelMode(true);
    FileDialog_c& dialog = button->Dialog();
    // A null title or description leaves the dialog's own text in place.
    if (title)
        dialog.title = title;
    if (description)
        dialog.description = description;
    dialog.SetExtensions(extensions);
    // The registry value name takes precedence: when one is given, startFolder is ignored. The
    // start folder counts only if the name is null or empty and the folder itself is not empty.
    if (registryValueName && registryValueName[0])
        dialog.SetRegistryValueName(registryValueName);
    else if (startFolder && !startFolder->IsEmpty())
        dialog.SetStartFolder(*startFolder);
    dialog.mode = mode;
    return Placed(*this, button, tag, container);
}

// The short form without picture and start folder. With an empty registry value name the dialog
// therefore gets neither a registry name nor a folder from here.
CControlJx* SynthEditor_c::AddFileDialogButton(qx::gui::CViewContainer* container, int32_t tag, const char* title,
                                               const char* description, const ExtensionList_s& extensions,
                                               const char* registryValueName, int32_t mode, int32_t x, int32_t y,
                                               int32_t width, int32_t height)
{
    return AddFileDialogControl(container, tag, title, description, extensions, registryValueName, nullptr, mode,
                                nullptr, x, y, width, height);
}

// The sign of rows tells how the picture is laid out, and its absolute value is the number of
// rows. The signed value is passed on to the control as well, so it must not be made positive on
// the way.
CControlJx* SynthEditor_c::AddRadioButtons(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                           int32_t columns, int32_t rows, qx::gui::CBitmap* bitmap, bool rowMajor)
{
    // One cell has nothing to choose between (and no value step): refused with the other sizes
    // that cannot make a grid.
    if (columns <= 0 || rows == 0 || columns * std::abs(rows) < 2 || !engine || !bitmap || !container)
        return nullptr;
    tag = ClampTag(tag);
    // With negative rows the picture height holds one slice per cell: 3 columns and -2 rows give a
    // divisor of 6, so a picture 120 high makes a control 20 high. With positive rows the divisor
    // is 2 whatever the grid: a picture 40 high also makes a control 20 high. The width is the
    // full picture width in both cases.
    const int32_t divisor = rows < 0 ? columns * -rows : 2;
    const qx::gui::CRect size(x, y, x + bitmap->getWidth(), y + bitmap->getHeight() / divisor);
    auto* radio = Placed(*this,
                         new (std::nothrow) CRadioButtonJx(size, this, tag, columns, rows, rowMajor, bitmap, false),
                         tag, container);
    if (radio)
        controls[static_cast<size_t>(tag)].type = kControlRadioButtons;
    return radio;
}

// The picture holds one state below the other, one for each value of the parameter, so the
// parameter's range decides the height of the button.
CControlJx* SynthEditor_c::AddOnOffButton(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                          qx::gui::CBitmap* bitmap, bool transparent)
{
    if (!bitmap || !engine || !container)
        return nullptr;
    tag = ClampTag(tag);
    // Both ends of the range count: 0 to 1 gives 2 states, 0 to 2 gives 3, and a picture 60 high
    // then makes a button 20 high. The check that follows also keeps a count of 0 away from the
    // division.
    const int32_t states = engine->GetParameterMax(tag) - engine->GetParameterMin(tag) + 1;
    if (states < 1)
        return nullptr;  // a parameter without a range gives no picture height
    const qx::gui::CRect size(x, y, x + bitmap->getWidth(), y + bitmap->getHeight() / states);
    auto* button = Placed(*this, new (std::nothrow) COnOffButtonJx(size, this, tag, bitmap, states), tag, container);
    if (!button)
        return nullptr;
    button->SetControlType(kControlOnOffButton);
    button->SetTransparentDraw(transparent);
    controls[static_cast<size_t>(tag)].type = kControlOnOffButton;
    return button;
}

// A row of equal cells under one parameter. Cell size is taken from bitmapA alone; bitmapB has to
// be present but is not measured.
CControlJx* SynthEditor_c::AddOnOffBar(qx::gui::CViewContainer* container, int32_t tag, int32_t cells, int32_t x,
                                       int32_t y, qx::gui::CBitmap* bitmapA, qx::gui::CBitmap* bitmapB,
                                       bool transparent)
{
    if (!bitmapA || !bitmapB || bitmapA->getWidth() <= 0 || cells < 1 || cells > COnOffBar::kMaxCells || !engine ||
        !container)
        return nullptr;
    tag = ClampTag(tag);
    // The picture is one cell wide and two states high: 16 cells with a picture 10 x 24 make a bar
    // 160 wide and 12 high.
    const qx::gui::CRect size(x, y, x + cells * bitmapA->getWidth(), y + bitmapA->getHeight() / 2);
    auto* bar = new (std::nothrow) COnOffBar(size, this, tag, bitmapA, bitmapB, cells);
    // The null test covers only this call; a failed allocation is still handed to Placed, which
    // turns it into the null result.
    if (bar)
        bar->SetTransparentDraw(transparent);
    return Placed(*this, bar, tag, container);
}

// ---- Wave display, labels and the text field -------------------------------------------------------

CControlJx* SynthEditor_c::AddWaveDisplay(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                          qx::gui::CBitmap* bitmap, const float* const* samples, int32_t sampleCount,
                                          qx::gui::CColor lineColour)
{
    if (!bitmap || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0 || !engine || !container)
        return nullptr;
    tag = ClampTag(tag);
    // The display is given samples as a pointer to sample pointers, together with a single
    // sampleCount.
    auto* display = new (std::nothrow)
        CWaveDisplay_c(qx::gui::CRect(x, y, x + bitmap->getWidth(), y + bitmap->getHeight()), this, tag, bitmap,
                       samples, sampleCount, lineColour);
    if (!display)
        return nullptr;
    const int32_t tags[] = {tag};
    // Placing goes through the call that takes a list of tags, here a list of one. Placed would
    // use PlaceControl instead, so the release on failure is written out.
    if (!PlaceMultiTagControl(display, tags, container)) {
        display->forget();
        return nullptr;
    }
    return display;
}

// A label needs the container's picture, so a container without one is refused here, unlike in the
// value displays. colours must point to CLabelJx::kColourCount entries, since that count is passed
// along with it. A negative colourTag means that no second parameter is followed.
CControlJx* SynthEditor_c::AddLabel(qx::gui::CViewContainer* container, int32_t tag, int32_t colourTag, int32_t x,
                                    int32_t y, int32_t width, int32_t height, const qx::gui::CColor* colours)
{
    if (!engine || width <= 0 || height <= 0 || !container || !container->getBackground())
        return nullptr;
    tag = ClampTag(tag);
    auto* label = new (std::nothrow)
        CLabelJx(qx::gui::CRect(x, y, x + width, y + height), this, tag, colourTag, container->getBackground(),
                 qx::gui::CFontDesc{kTextSize, qx::gui::kNormalFace}, colours, CLabelJx::kColourCount,
                 CControlJx::kAlignLeft);
    if (!label)
        return nullptr;
    // The text well covers the whole label, with no margin.
    label->SetWell(label->getViewSize());
    // With a colour tag the label's second slot follows that parameter.
    bool placed = false;
    if (colourTag >= 0) {
        // The order matters: the label's own parameter takes the first slot and the colour
        // parameter the second.
        const int32_t tags[] = {tag, colourTag};
        placed = PlaceMultiTagControl(label, tags, container);
    } else {
        placed = PlaceControl(label, tag, container);
    }
    if (!placed) {
        label->forget();
        return nullptr;
    }
    return label;
}

CControlJx* SynthEditor_c::AddSingleColorLabel(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                               int32_t width, int32_t height, qx::gui::CColor colour)
{
    // Every slot gets the same colour, so the label looks alike whichever one is chosen. If
    // kColourCount grew, the entries not listed here would be zero-initialized, so this list has
    // to grow with it.
    const qx::gui::CColor colours[CLabelJx::kColourCount] = {colour, colour, colour, colour};
    return AddLabel(container, tag, -1, x, y, width, height, colours);
}

// The parameter textColour hides the editor's member of the same name: everything in this method
// uses the caller's colour. editorHandled changes nothing in the field itself, only the type
// recorded for its parameter.
qx::gui::CControl* SynthEditor_c::AddTextEdit(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                              int32_t width, int32_t height, qx::gui::CColor textColour,
                                              int32_t textStyle, int32_t alignment, bool editorHandled,
                                              bool transparent)
{
    if (!engine || width <= 0 || height <= 0 || !container)
        return nullptr;
    tag = ClampTag(tag);
    // The field lies one pixel lower than asked. A transparent one gets no background picture here
    // and the transparent style flag below, so both must follow the same condition.
    auto* field = new (std::nothrow) qx::gui::CTextEdit(qx::gui::CRect(x, y + 1, x + width, y + 1 + height), this,
                                                         tag, "", transparent ? nullptr : container->getBackground());
    if (!field)
        return nullptr;
    field->setStyle(textStyle | qx::gui::kTextInWell | (transparent ? qx::gui::kTransparent : 0));
    // A plain sum of the three channels decides. White gives 765 and gets the dark back; 111, 111,
    // 111 gives exactly 333 and still gets the light one, because the comparison is strict.
    const int sum = textColour.red + textColour.green + textColour.blue;
    field->setBackColor(sum > kLightTextSum ? kDarkBack : kLightBack);
    // Height 9 gives size 9, 12 gives 11, 15 gives 12 and 20 gives 14. The steps differ from those
    // of the value display, where size 12 is the largest.
    const int size = (height >= 8 && height <= 10)    ? kSmallText
                     : (height >= 11 && height <= 13) ? kTextSize
                     : (height >= 14 && height <= 15) ? kLargeText
                                                      : kLargestText;
    field->setFont(qx::gui::CFontDesc{size, qx::gui::kNormalFace});
    field->setFontColor(textColour);
    // Clamped before the cast so that an alignment outside 0 to 2 ends up at the nearest valid one
    // instead of an undefined enum value.
    field->setHoriAlign(static_cast<qx::gui::CHoriTxtAlign>(std::clamp(alignment, 0, 2)));
    // The same origin as the field's rectangle, including the one pixel shift, so the piece of the
    // container's picture drawn behind the text lines up with the page around it. The two have to
    // be changed together.
    field->setBackOffset(qx::gui::CPoint(x, y + 1));
    return PlacedSecondary(field, tag, editorHandled ? kControlEditorTextEdit : kControlTextEdit, container);
}

// ---- Menus -------------------------------------------------------------------------------------------

qx::gui::COptionMenu* SynthEditor_c::AddGroupedMenu(qx::gui::CViewContainer* container, qx::gui::CColor fontColour,
                                                   int32_t tag, qx::gui::CBitmap* background, int32_t x, int32_t y,
                                                   int32_t width, int32_t height, int32_t alignment, bool prefixSkip,
                                                   bool popupStyle, bool drawText)
{
    // The clamped tag can still be negative, so it is tested before it is used to look up the
    // parameter or to index its entry.
    tag = ClampTag(tag);
    if (!engine || !container || tag < 0)
        return nullptr;
    // The parameter's list as the menu reads it once: range, entry width and the entries' table.
    ParameterList_s list;
    // Without a parameter object the list keeps its default values and the menu is created all the
    // same.
    if (const Parameter_c* parameter = engine->GetParameterObject(tag)) {
        list.minimum = parameter->GetMinimum();
        list.maximum = parameter->GetMaximum();
        list.entryWidth = parameter->GetWidth();
        // A parameter may have no entry text; the table then stays at its default and is not
        // assigned from a null pointer.
        if (const char* table = parameter->GetListText())
            list.table = table;
        list.current = engine->GetParameterIntValue(tag);
    }
    const auto align = static_cast<qx::gui::CHoriTxtAlign>(std::clamp(alignment, 0, 2));
    auto* menu = new (std::nothrow) CMenuWithSub(qx::gui::CRect(x, y, x + width, y + height), this, tag, list,
                                                 fontColour, drawText, background, nullptr,
                                                 popupStyle ? qx::gui::kCheckStyle : 0, prefixSkip, align);
    if (!menu)
        return nullptr;
    // Added to the existing style rather than replacing it, since the constructor was already
    // given the check style for popupStyle.
    menu->setStyle(menu->getStyle() | qx::gui::kTextInWell);
    return PlacedSecondary(menu, tag, kControlGroupedMenu, container);
}

// AddGroupedMenu without a picture and without prefix skipping; the caller gives the size.
qx::gui::COptionMenu* SynthEditor_c::AddMenu(qx::gui::CViewContainer* container, qx::gui::CColor fontColour,
                                            int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height,
                                            bool popupStyle, bool drawText, int32_t alignment)
{
    return AddGroupedMenu(container, fontColour, tag, nullptr, x, y, width, height, alignment, false, popupStyle,
                          drawText);
}

qx::gui::COptionMenu* SynthEditor_c::AddMenuWithBitmap(qx::gui::CViewContainer* container, qx::gui::CColor fontColour,
                                                      qx::gui::CBitmap* background, int32_t tag, int32_t x, int32_t y,
                                                      bool popupStyle, bool drawText, int32_t alignment)
{
    // Needed before the call below, which reads the picture's width and height for its arguments.
    if (!background)
        return nullptr;
    return AddGroupedMenu(container, fontColour, tag, background, x, y, background->getWidth(),
                          background->getHeight(), alignment, false, popupStyle, drawText);
}

// Creates a menu over one of the engine's file lists: banks or programs, either of the multi or of
// one layer.
qx::gui::COptionMenu* SynthEditor_c::AddFileListMenu(qx::gui::CViewContainer* container, int32_t tag, int32_t layer,
                                                    qx::gui::CBitmap* background, int32_t x, int32_t y, int32_t width,
                                                    int32_t height, bool bankList, bool multiList,
                                                    const char* placeholder)
{
    tag = ClampTag(tag);
    if (!engine || !container || tag < 0)
        return nullptr;
    const PresetFolderList_c* listing = nullptr;
    int32_t listNumber = 0;
    if (multiList) {
        // The multi lists exist once, not per layer, so layer is ignored and the menu receives
        // list number 0.
        listing = bankList ? engine->GetMultiBankList() : engine->GetMultiProgramList();
    } else {
        // A layer outside 0 to 3 picks the nearest list: -1 uses list 0 and 7 uses list 3. The
        // menu receives this clamped number, which matches the listing it is given.
        listNumber = std::clamp(layer, 0, 3);
        listing = bankList ? engine->GetBankList(listNumber) : engine->GetProgramList(listNumber);
    }
    auto* menu = new (std::nothrow) CMenuFileList(qx::gui::CRect(x, y, x + width, y + height), this, tag, background,
                                                  listing, listNumber, placeholder ? placeholder : "");
    if (!menu)
        return nullptr;
    menu->setFont(qx::gui::CFontDesc{kLargeText, qx::gui::kNormalFace});
    // This is the editor's own text colour, as the method has no colour parameter.
    menu->setFontColor(textColour);
    menu->setStyle(menu->getStyle() | qx::gui::kTextInWell);
    return PlacedSecondary(menu, tag, kControlFileListMenu, container);
}

qx::gui::COptionMenu* SynthEditor_c::AddFileListMenuWithBitmap(qx::gui::CViewContainer* container, int32_t tag,
                                                              int32_t layer, qx::gui::CBitmap* background, int32_t x,
                                                              int32_t y, bool bankList, bool multiList,
                                                              const char* placeholder)
{
    // The same guard as in AddMenuWithBitmap: the size comes from the picture. AddFileListMenu
    // itself accepts a null picture, because there the caller gives the size.
    if (!background)
        return nullptr;
    return AddFileListMenu(container, tag, layer, background, x, y, background->getWidth(), background->getHeight(),
                           bankList, multiList, placeholder);
}
