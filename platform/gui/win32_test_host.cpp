// Win32TestHost: a top-level window, pixel read-back and posted clicks.
#include "platform/gui/win32_test_host.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace qx::gui {
namespace {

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
    if (!GetClassInfoW(module, kHostClass, &wc)) {
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = module;
        wc.lpszClassName = kHostClass;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        if (!RegisterClassW(&wc)) return false;
    }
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

bool Win32TestHost::capture(RgbaImage& out)
{
    if (!window_) return false;
    GdiFlush();
    HDC src = GetDC(H(window_));
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width_;
    bi.bmiHeader.biHeight = -height_;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = dib != nullptr;
    if (ok) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, width_, height_, src, 0, 0, SRCCOPY) != 0;
        GdiFlush();
        out.resize(width_, height_);
        const auto* p = static_cast<const uint32_t*>(bits);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const uint32_t v = p[static_cast<size_t>(y) * width_ + x];
                uint8_t* o = out.pixel(x, y);
                o[0] = static_cast<uint8_t>(v >> 16);
                o[1] = static_cast<uint8_t>(v >> 8);
                o[2] = static_cast<uint8_t>(v);
                o[3] = 255;
            }
        SelectObject(mem, old);
        DeleteObject(dib);
    }
    DeleteDC(mem);
    ReleaseDC(H(window_), src);
    return ok;
}

bool Win32TestHost::click(int x, int y)
{
    if (!window_) return false;
    HWND target = H(window_);
    POINT p{x, y};
    for (;;) {
        HWND child = ChildWindowFromPoint(target, p);
        if (!child || child == target) break;
        MapWindowPoints(target, child, &p, 1);
        target = child;
    }
    const LPARAM at = MAKELPARAM(p.x, p.y);
    PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(target, WM_LBUTTONUP, 0, at);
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
