// The fixture instrument's editor: a background with a title and a step counter, the level bar
// and the decay slider, kept in step with the parameters on idle.
#include "tests/fixture_plugin/fixture_editor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/gui/control.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/frame.h"
#include "platform/vst/audioeffect.h"

namespace qx::fixture {
namespace {

using namespace qx::gui;

// Draws and runs a small plug-in editor whose controls mirror two parameters of the effect. A
// mouse edit goes from the control to the editor, which is both listener and frame owner, and on
// to the host through the effect; in the other direction, each idle with an open frame copies the
// parameters back into the controls. The frame and its views exist only between build and close,
// while the window size and the step count stay in the editor and survive a reopening.
constexpr CColor kTextColour{230, 232, 236, 255};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The background: fill, title and the step counter the arrow keys move.
class Panel : public CView {
public:
    explicit Panel(const CRect& size) : CView(size) {}
    void setStep(int step)
    {
        step_ = step;
        setDirty();
    }
    int step() const { return step_; }

    void draw(CDrawContext* c) override
    {
        const CRect r = getViewSize();
        c->setFillColor(kBackgroundColour);
        c->fillRect(r);
        c->setFontColor(kTextColour);
        c->setFont(CFontDesc{14, kBoldFace});
        c->drawString("Quendrix Fixture", CRect(r.left, 8, r.right, 30));
        c->setFont(CFontDesc{11, kNormalFace});
        c->drawString("Step " + std::to_string(step_), CRect(r.left, 108, r.right, 128));
        setDirty(false);
    }

private:
    int step_ = 0;
};

// Parameter 0: a bar filled to the value in a colour that follows it; a click sets it.
class Bar : public CControl {
public:
    Bar(const CRect& size, CControlListener* listener) : CControl(size, listener, 0) {}

    void draw(CDrawContext* c) override
    {
        const CRect r = getViewSize();
        c->setFillColor(kTrackColour);
        c->fillRect(r);
        CRect fill = r;
        // Rounded to the nearest pixel: at value 0.5 a bar 101 wide fills 51 pixels.
        fill.right = r.left + static_cast<int>(std::lround(getValue() * r.width()));
        c->setFillColor(BarColour(getValue()));
        c->fillRect(fill);
        setDirty(false);
    }

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        const CRect r = getViewSize();
        // Dividing by width - 1 lets the last pixel inside the bar reach exactly 1.0: in a bar 101
        // wide, offset 100 gives 1.0 and offset 50 gives 0.5.
        float v = Clamp01(static_cast<float>(where.x - r.left) / static_cast<float>(r.width() - 1));
        // The first match wins, so a right click gives 0 whatever modifier is held, and shift goes
        // before control and alt.
        if (buttons.isRightButton()) v = 0.0f;
        else if (buttons & kShift) v = 0.5f;
        else if (buttons & kControl) v = 0.25f;
        else if (buttons & kAlt) v = 0.75f;
        // The begin and end calls enclose the change, so the host can take the click as one
        // complete gesture.
        beginEdit();
        setValue(v);
        valueChanged();
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
};

// Parameter 1: a handle on a track; a horizontal drag moves it by the distance, a wheel notch by a tenth.
class Slider : public CControl {
public:
    Slider(const CRect& size, CControlListener* listener) : CControl(size, listener, 1) {}

    void draw(CDrawContext* c) override
    {
        const CRect r = getViewSize();
        c->setFillColor(kTrackColour);
        c->fillRect(r);
        // The handle's left edge travels the width less the handle, so at value 1.0 its right edge
        // meets the end of the track.
        const int x = r.left + static_cast<int>(std::lround(getValue() * (r.width() - kHandleWidth)));
        c->setFillColor(kHandleColour);
        c->fillRect(CRect(x, r.top, x + kHandleWidth, r.bottom));
        setDirty(false);
    }

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        if (!buttons.isLeftButton()) return kMouseEventNotHandled;
        // The drag is measured from this point and value, so pressing away from the handle does
        // not make it jump.
        startX_ = where.x;
        startValue_ = getValue();
        beginEdit();
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override
    {
        // An open edit marks a drag in progress; moves without a left press before them are left
        // alone.
        if (!isEditing()) return kMouseEventNotHandled;
        // Computed from the start of the drag, not from the last move, so overshoot is not
        // accumulated: from 0.8, a drag of half the travel stops at 1.0, and returning to the
        // start point gives 0.8 again.
        const float v =
            Clamp01(startValue_ + static_cast<float>(where.x - startX_) / static_cast<float>(getWidth() - kHandleWidth));
        // Moves that leave the value as it is, such as those beyond the end of the track, send
        // nothing to the host.
        if (v != getValue()) {
            setValue(v);
            valueChanged();
        }
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override
    {
        if (isEditing()) endEdit();
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override
    {
        beginEdit();
        setValue(Clamp01(getValue() + distance * 0.1f));
        valueChanged();
        endEdit();
        return true;
    }

private:
    int startX_ = 0;
    float startValue_ = 0.0f;
};

class FixtureEditor final : public AEffEditor, public FrameOwner, public CControlListener {
public:
    FixtureEditor(AudioEffectX* fx, int showAtIdle) : AEffEditor(fx), fx_(fx), showAtIdle_(showAtIdle)
    {
        setRect(kSmallWidth, kSmallHeight);
    }
    // The frame holds a pointer to this editor as its owner, so it is closed while the editor's
    // members still exist.
    ~FixtureEditor() override { close(); }

    bool getRect(ERect** rect) override
    {
        *rect = &rect_;
        return true;
    }

    bool open(void* parent) override
    {
        // A second open without a close between them drops the earlier frame first.
        close();
        AEffEditor::open(parent);
        // With a delay set, open reports success before any window exists; idle builds it later
        // from the stored parent.
        if (showAtIdle_ > 0) {
            parent_ = parent;
            idlesToShow_ = showAtIdle_;
            return true;
        }
        return build(parent);
    }

    bool build(void* parent)
    {
        // The rectangle starts at 0, 0, so right and bottom are the width and height.
        const int w = rect_.right, h = rect_.bottom;
        frame_ = new CFrame(CRect(0, 0, w, h), parent, this);
        panel_ = new Panel(CRect(0, 0, w, h));
        panel_->setMouseEnabled(false);
        panel_->setStep(step_);
        bar_ = new Bar(CRect(kBarLeft, kBarTop, kBarRight, kBarBottom), this);
        slider_ = new Slider(CRect(kSliderLeft, kSliderTop, kSliderRight, kSliderBottom), this);
        // The frame holds the views: the references made here go.
        for (CView* view : {static_cast<CView*>(panel_), static_cast<CView*>(bar_), static_cast<CView*>(slider_)}) {
            frame_->addView(view);
            view->forget();
        }
        follow();
        return frame_->isOpen();
    }

    void close() override
    {
        // Cancels a delayed window still waiting, so a later idle does not build into a parent
        // that is gone.
        idlesToShow_ = 0;
        if (frame_) {
            // The members are cleared before the frame closes, so a call back into the editor
            // meanwhile finds null and not views being torn down.
            CFrame* f = frame_;
            frame_ = nullptr;
            panel_ = nullptr;
            bar_ = nullptr;
            slider_ = nullptr;
            f->close();
        }
        AEffEditor::close();
    }

    void idle() override
    {
        // With showAtIdle 3, the third idle after open builds the window and then goes on to
        // update it.
        if (idlesToShow_ > 0 && --idlesToShow_ == 0) build(parent_);
        if (!frame_) return;
        follow();
        frame_->idle();
    }

    bool onKeyDown(VstKeyCode& key) override
    {
        switch (key.virt) {
        case VKEY_LEFT:
        case VKEY_RIGHT: {
            const int dir = key.virt == VKEY_RIGHT ? 1 : -1;
            // The parameter stops at 0 and 1 but the step count does not: a right key at 1.0 still
            // adds a step.
            fx_->setParameterAutomated(0, Clamp01(fx_->getParameter(0) + 0.1f * static_cast<float>(dir)));
            fx_->updateDisplay();
            step_ += dir;
            if (panel_) panel_->setStep(step_);
            return true;
        }
        case VKEY_UP:
            resize(kLargeWidth, kLargeHeight);
            return true;
        case VKEY_DOWN:
            resize(kSmallWidth, kSmallHeight);
            return true;
        default:
            return false;
        }
    }

    // FrameOwner: edits and size requests go to the host.
    void beginEdit(int32_t tag) override { fx_->beginEdit(tag); }
    void endEdit(int32_t tag) override { fx_->endEdit(tag); }
    bool sizeWindow(int width, int height) override { return fx_->sizeWindow(width, height); }

    // CControlListener: a control's new value is the parameter's, told to the host.
    void valueChanged(CControl* control) override { fx_->setParameterAutomated(control->getTag(), control->getValue()); }

private:
    void setRect(int width, int height)
    {
        // ERect is ordered top, left, bottom, right, so height comes before width.
        rect_ = ERect{0, 0, static_cast<VstInt16>(height), static_cast<VstInt16>(width)};
    }

    void resize(int width, int height)
    {
        if (rect_.right == width && rect_.bottom == height) return;
        // Stored even when no frame is open, so getRect and the next build use the new size.
        setRect(width, height);
        if (!frame_) return;
        panel_->setViewSize(CRect(0, 0, width, height));
        frame_->setSize(width, height);
    }

    // The controls show the parameters as they are now (a host may have written them).
    void follow()
    {
        // Needs both controls to exist: build calls this after making them, and idle only while a
        // frame is open.
        bar_->setValue(fx_->getParameter(0));
        slider_->setValue(fx_->getParameter(1));
    }

    AudioEffectX* fx_;
    const int showAtIdle_;  // 0: the window shows at open, else at that idle after it
    // Idles left before the delayed build; 0 means none is pending.
    int idlesToShow_ = 0;
    void* parent_ = nullptr;
    ERect rect_{};
    CFrame* frame_ = nullptr;
    Panel* panel_ = nullptr;
    Bar* bar_ = nullptr;
    Slider* slider_ = nullptr;
    int step_ = 0;
};

} // namespace

AEffEditor* MakeFixtureEditor(AudioEffectX* effect, int showAtIdle)
{
    return new FixtureEditor(effect, showAtIdle);
}

} // namespace qx::fixture
