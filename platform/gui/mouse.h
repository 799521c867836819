// The kit's mouse event model: button and modifier flags, and the three answers a view gives to a
// press (handled: it then receives the moves and the release, even outside its rectangle).
#pragma once

#include <cstdint>

namespace qx::gui {

enum CButton : uint32_t {
    kLButton = 1u << 0,
    kMButton = 1u << 1,
    kRButton = 1u << 2,
    kShift = 1u << 3,
    kControl = 1u << 4,
    kAlt = 1u << 5,
    kDoubleClick = 1u << 6,
};

class CButtonState {
public:
    constexpr CButtonState(uint32_t bits = 0) : bits_(bits) {}
    constexpr uint32_t getButtonState() const { return bits_; }
    constexpr bool isLeftButton() const { return bits_ & kLButton; }
    constexpr bool isRightButton() const { return bits_ & kRButton; }
    constexpr bool isDoubleClick() const { return bits_ & kDoubleClick; }
    constexpr uint32_t getModifierState() const { return bits_ & (kShift | kControl | kAlt); }
    constexpr bool operator&(uint32_t bit) const { return (bits_ & bit) != 0; }
    constexpr bool operator==(const CButtonState&) const = default;

private:
    uint32_t bits_;
};

enum CMouseEventResult {
    kMouseEventNotHandled = 0,
    kMouseEventHandled,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents,
};

} // namespace qx::gui
