// Win32TestHost: a top-level window, pixel read-back and posted clicks.
#include "platform/gui/win32_test_host.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/gui/mouse.h"
#include "platform/gui/win32_drawing.h"

namespace qx::gui {
namespace {

// Keeps one borderless popup window in which child windows can be shown, read back as pixels and
// driven by synthetic mouse input. create() has to succeed first; until then the input, capture
// and query calls return false. Input is posted rather than sent, so a child reacts only once
// pump() or another message loop on its thread runs. A press stores its target in grab_, which
// later moves and the release reuse, while width_ and height_ set the area that capture() copies.
constexpr wchar_t kHostClass[] = L"QuendrixGuiTestHost";

HWND H(void* p)
{
    return static_cast<HWND>(p);
}

} // namespace

Win32TestHost::~Win32TestHost()
{
    if (window_) DestroyWindow(H(window_));
}

bool Win32TestHost::create(int width, int height)
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    // A class stays registered for the life of the process, so a second host finds it here and
    // skips registration, which would fail on a duplicate name.
    if (!GetClassInfoW(module, kHostClass, &wc)) {
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = module;
        wc.lpszClassName = kHostClass;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        if (!RegisterClassW(&wc)) return false;
    }
    // A popup without a border has a client area equal to the window size, so width and height
    // serve for both here and in resize(). Clipping children keeps the host's white background
    // from being painted over them.
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, kHostClass, L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                width, height, nullptr, nullptr, module, nullptr);
    if (!hwnd) return false;
    window_ = hwnd;
    width_ = width;
    height_ = height;
    UpdateWindow(hwnd);
    pump();
    return true;
}

void Win32TestHost::pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool Win32TestHost::showsChild() const
{
    if (!window_) return false;
    for (HWND child = GetWindow(H(window_), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child)) return true;
    return false;
}

bool Win32TestHost::capture(RgbaImage& out)
{
    if (!window_) return false;
    GdiFlush();
    HDC src = GetDC(H(window_));
    HDC mem = CreateCompatibleDC(src);
    const BITMAPINFO bi = TopDownDib(width_, height_);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = dib != nullptr;
    if (ok) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, width_, height_, src, 0, 0, SRCCOPY) != 0;
        // GDI may batch the blit, so it must be finished before the loop reads the bitmap's memory
        // directly.
        GdiFlush();
        out.resize(width_, height_);
        const auto* p = static_cast<const uint32_t*>(bits);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                // Rows are read without padding, 32 bits per pixel with blue in the lowest byte:
                // 0x00112233 becomes 0x11, 0x22, 0x33, 255.
                const uint32_t v = p[static_cast<size_t>(y) * width_ + x];
                uint8_t* o = out.pixel(x, y);
                o[0] = static_cast<uint8_t>(v >> 16);
                o[1] = static_cast<uint8_t>(v >> 8);
                o[2] = static_cast<uint8_t>(v);
                o[3] = 255;
            }
        // A bitmap still selected into a device context cannot be deleted, so the old one goes
        // back first.
        SelectObject(mem, old);
        DeleteObject(dib);
    }
    DeleteDC(mem);
    ReleaseDC(H(window_), src);
    return ok;
}

void* Win32TestHost::childAt(int x, int y, int& localX, int& localY) const
{
    HWND target = H(window_);
    POINT p{x, y};
    for (;;) {
        // This looks at immediate children only, hence the descent level by level. It returns the
        // parent itself when no child is hit and null when the point lies outside, and both end
        // the loop at the deepest window so far.
        HWND child = ChildWindowFromPoint(target, p);
        if (!child || child == target) break;
        MapWindowPoints(target, child, &p, 1);
        target = child;
    }
    localX = p.x;
    localY = p.y;
    return target;
}

namespace {

// The MK_ key-state bits of a mouse message for the kit's bits. Alt has no such bit: receivers ask
// the thread's key state, which is set to match.
WPARAM KeysOf(uint32_t bits)
{
    WPARAM k = 0;
    if (bits & kLButton) k |= MK_LBUTTON;
    if (bits & kMButton) k |= MK_MBUTTON;
    if (bits & kRButton) k |= MK_RBUTTON;
    if (bits & kShift) k |= MK_SHIFT;
    if (bits & kControl) k |= MK_CONTROL;
    return k;
}

void SetAltHeld(bool held)
{
    // Setting the state replaces the whole table of 256 keys, so the current one is read first and
    // only Alt changes; 0x80 is the key-down bit.
    BYTE keys[256];
    if (!GetKeyboardState(keys)) return;
    keys[VK_MENU] = held ? 0x80 : 0;
    SetKeyboardState(keys);
}

} // namespace

bool Win32TestHost::post(unsigned message, void* target, int x, int y, uint32_t buttons)
{
    POINT p{x, y};
    // For a child at (100, 50), host point (120, 60) becomes (20, 10). In a drag beyond the child
    // the result can be negative.
    MapWindowPoints(H(window_), H(target), &p, 1);
    // Alt is set at posting time, not at dispatch, so pump between posts that differ in Alt.
    SetAltHeld((buttons & kAlt) != 0);
    return PostMessageW(H(target), message, KeysOf(buttons), MAKELPARAM(p.x, p.y)) != 0;
}

bool Win32TestHost::mouseDown(int x, int y, uint32_t buttons)
{
    if (!window_) return false;
    int lx = 0, ly = 0;
    grab_ = childAt(x, y, lx, ly);
    // With several buttons in the mask, right wins over middle and middle over left, while the
    // posted key state still carries them all.
    const UINT message = buttons & kRButton ? WM_RBUTTONDOWN : buttons & kMButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
    return post(message, grab_, x, y, buttons);
}

bool Win32TestHost::mouseMove(int x, int y, uint32_t buttons)
{
    if (!window_) return false;
    int lx = 0, ly = 0;
    return post(WM_MOUSEMOVE, grab_ ? grab_ : childAt(x, y, lx, ly), x, y, buttons);
}

bool Win32TestHost::mouseUp(int x, int y, uint32_t buttons)
{
    if (!window_) return false;
    int lx = 0, ly = 0;
    void* target = grab_ ? grab_ : childAt(x, y, lx, ly);
    // Cleared even if the post fails, so the next move is aimed by position again.
    grab_ = nullptr;
    const UINT message = buttons & kRButton ? WM_RBUTTONUP : buttons & kMButton ? WM_MBUTTONUP : WM_LBUTTONUP;
    // The key state after the release: the released button is no longer held.
    return post(message, target, x, y, buttons & (kShift | kControl | kAlt));
}

bool Win32TestHost::wheel(int x, int y, int notches, uint32_t modifiers)
{
    if (!window_) return false;
    int lx = 0, ly = 0;
    HWND target = H(childAt(x, y, lx, ly));
    POINT screen{x, y};
    // Wheel messages carry screen coordinates, unlike the other mouse messages, so post() is not
    // used.
    ClientToScreen(H(window_), &screen);
    SetAltHeld((modifiers & kAlt) != 0);
    // The high word holds the signed distance, 120 per notch: -2 notches give -240.
    const WPARAM wp = MAKEWPARAM(KeysOf(modifiers), static_cast<short>(notches * WHEEL_DELTA));
    return PostMessageW(target, WM_MOUSEWHEEL, wp, MAKELPARAM(screen.x, screen.y)) != 0;
}

bool Win32TestHost::click(int x, int y)
{
    return mouseDown(x, y, kLButton) && mouseUp(x, y, kLButton);
}

bool Win32TestHost::resize(int width, int height)
{
    if (!window_ || width <= 0 || height <= 0) return false;
    if (!SetWindowPos(H(window_), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
        return false;
    // Updated only after the system accepted the size, so a failed resize leaves capture() on the
    // old one.
    width_ = width;
    height_ = height;
    pump();
    return true;
}

bool Win32TestHost::childSize(int& width, int& height) const
{
    HWND child = window_ ? GetWindow(H(window_), GW_CHILD) : nullptr;
    RECT r{};
    if (!child || !GetClientRect(child, &r)) return false;
    width = r.right - r.left;
    height = r.bottom - r.top;
    return true;
}

} // namespace qx::gui
