// The Win32 backend: the frame is a child window on the host's HWND. Rendered regions are copied
// to the window as a 32-bit DIB; mouse messages become the frame's mouse calls (with capture while
// a button is held); popup menus are native menus with column breaks whose items the kit draws in
// the skin's palette (owner-drawn); resizing is SetWindowPos.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gui/frame.h"
#include "platform/gui/menu_layout.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/rgba_image.h"
#include "platform/gui/win32_drawing.h"
#include "platform/gui/window_backend.h"

namespace qx::gui {
namespace {

// Shows a frame's image in a child window and feeds that window's messages back to the frame.
// Pixels pass from the image through convert into bgra_, a buffer of the window's size, and
// through blit to the screen; present and WM_PAINT share this path. Proc finds its backend in the
// window's user data, set at WM_NCCREATE and cleared by close. While choose runs a popup, the same
// window receives the measure and draw requests and hands them to the chooser, which finds each
// entry by its item data.
constexpr wchar_t kClassName[] = L"QuendrixGuiFrame";

// Looks the module up by the address of this very function, which gives the library holding this
// code rather than the host's executable. The reference count is left unchanged, so there is
// nothing to release.
HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

// The caller passes the released button in `button`, because an up message's wp no longer includes
// it; other callers pass 0. Alt has no MK_ flag, so it is read from the key state, which is
// negative while the key is down.
uint32_t ButtonsFrom(WPARAM wp, uint32_t button)
{
    uint32_t b = button;
    if (wp & MK_LBUTTON) b |= kLButton;
    if (wp & MK_MBUTTON) b |= kMButton;
    if (wp & MK_RBUTTON) b |= kRButton;
    if (wp & MK_SHIFT) b |= kShift;
    if (wp & MK_CONTROL) b |= kControl;
    if (GetKeyState(VK_MENU) < 0) b |= kAlt;
    return b;
}

class Win32Backend;

class Win32MenuChooser final : public MenuChooser {
public:
    explicit Win32MenuChooser(Win32Backend& backend) : backend_(backend) {}
    bool choose(COptionMenu& root, const CRect& button, MenuChoice& choice) override;
    // The owner window's share of an open popup: the size and the picture of an item.
    bool measure(MEASUREITEMSTRUCT& item) const;
    bool draw(const DRAWITEMSTRUCT& item);

private:
    HMENU build(COptionMenu& menu, std::vector<MenuChoice>& commands);
    const MenuChoice* itemOf(ULONG_PTR data) const;
    Win32Backend& backend_;
    std::vector<MenuChoice> items_;  // every item of the open popup, by its item data - 1
    // Lent to the menus as their background, so it must live until they are destroyed; choose
    // creates and deletes it.
    HBRUSH paper_ = nullptr;
    RgbaImage picture_;
    std::vector<uint32_t> rows_;
};

class Win32Backend final : public WindowBackend {
public:
    Win32Backend() : chooser_(*this) {}
    ~Win32Backend() override { close(); }

    bool open(CFrame& frame, void* parent, int width, int height) override
    {
        frame_ = &frame;
        const HINSTANCE module = ThisModule();
        WNDCLASSW wc{};
        // Counted before the window exists, and kept even if creation fails: frame_ is already
        // set, so the later close() takes the count back.
        ++openWindows_;
        if (!GetClassInfoW(module, kClassName, &wc)) {
            wc.lpfnWndProc = &Win32Backend::Proc;
            wc.hInstance = module;
            wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            wc.lpszClassName = kClassName;
            RegisterClassW(&wc);
        }
        parent_ = static_cast<HWND>(parent);
        // `this` travels to WM_NCCREATE as the creation parameter. Messages sent during this call
        // reach Proc while hwnd_ is still null, which is why frame_ is set earlier.
        hwnd_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                width, height, static_cast<HWND>(parent), nullptr, module, this);
        resize(width, height);
        return hwnd_ != nullptr;
    }

    void close() override
    {
        // frame_ marks the backend as open, so a second close, such as the destructor's, does not
        // lower the window count twice.
        if (!frame_) return;
        if (hwnd_) {
            // Cleared first so that the messages sent during destruction get the default handling
            // and no longer reach the frame.
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
        hwnd_ = nullptr;
        parent_ = nullptr;
        frame_ = nullptr;
        // Windows does not unregister a library's classes when it is unloaded: a host that reloads
        // the plug-in at another address would find a class pointing into freed code.
        if (--openWindows_ == 0) UnregisterClassW(kClassName, ThisModule());
    }

    void setSize(int width, int height) override
    {
        resize(width, height);
        if (hwnd_) SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void present(const RgbaImage& image, const std::vector<CRect>& rects) override
    {
        if (!hwnd_) return;
        for (const CRect& r : rects) convert(image, r);
        HDC dc = GetDC(hwnd_);
        for (const CRect& r : rects) blit(dc, r);
        ReleaseDC(hwnd_, dc);
    }

    void pumpEvents() override
    {
        if (!hwnd_) return;
        MSG msg;
        // The filter leaves the host's other windows' messages in the queue. hwnd_ is tested again
        // on each round because a dispatched message may lead to close().
        while (hwnd_ && PeekMessageW(&msg, hwnd_, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    MenuChooser* menuChooser() override { return &chooser_; }
    void* systemWindow() const override { return hwnd_; }
    // The parent's client area: a local call, no message.
    bool hostWindowSize(int& width, int& height) const override
    {
        RECT r{};
        // On failure width and height keep the caller's values.
        if (!hwnd_ || !parent_ || !GetClientRect(parent_, &r)) return false;
        width = r.right - r.left;
        height = r.bottom - r.top;
        return true;
    }
    HWND hwnd() const { return hwnd_; }

private:
    void resize(int width, int height)
    {
        width_ = width;
        height_ = height;
        // The old pixels are dropped, as their row length no longer fits; the buffer is black
        // until convert fills it again.
        bgra_.assign(static_cast<size_t>(width) * height, 0);
    }

    void convert(const RgbaImage& image, CRect r)
    {
        // Bounded by both sizes, since the image and the window buffer can differ.
        r.bound(CRect(0, 0, std::min(width_, image.width()), std::min(height_, image.height())));
        for (int y = r.top; y < r.bottom; ++y) {
            const uint8_t* s = image.pixel(r.left, y);
            // In a buffer 200 wide, pixel (5,3) is at index 3 * 200 + 5 = 605.
            uint32_t* d = bgra_.data() + static_cast<size_t>(y) * width_ + r.left;
            for (int x = r.left; x < r.right; ++x, s += 4) *d++ = DibPixel(s);
        }
    }

    void blit(HDC dc, CRect r)
    {
        r.bound(CRect(0, 0, width_, height_));
        if (r.isEmpty()) return;
        // Just the rectangle's rows.
        rows_.resize(static_cast<size_t>(r.width()) * r.height());
        // DrawDib takes rows exactly w pixels long, so the rectangle is packed: with a width of
        // 10, its second row starts at rows_[10], whatever the window's width.
        for (int y = r.top; y < r.bottom; ++y)
            std::copy_n(bgra_.data() + static_cast<size_t>(y) * width_ + r.left, r.width(),
                        rows_.data() + static_cast<size_t>(y - r.top) * r.width());
        DrawDib(dc, r.left, r.top, r.width(), r.height(), rows_.data());
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Messages that arrive before WM_NCCREATE or after close find no backend and get the
        // default handling.
        if (!self || !self->frame_) return DefWindowProcW(hwnd, msg, wp, lp);
        CFrame& f = *self->frame_;
        // The casts keep the sign: with the mouse captured, a point left of the window arrives as
        // 0xFFFB and must become -5, not 65531.
        const CPoint p(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
        switch (msg) {
        case WM_ERASEBKGND:
            // Claims the background is erased, so the system does not clear the window before
            // WM_PAINT covers it, which would flicker.
            return 1;
        case WM_MEASUREITEM:
            if (self->chooser_.measure(*reinterpret_cast<MEASUREITEMSTRUCT*>(lp))) return TRUE;
            break;
        case WM_DRAWITEM:
            if (self->chooser_.draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) return TRUE;
            break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            const CRect r(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
            // Converted again from the frame's image, because bgra_ may have been zeroed by a
            // resize since the last present.
            self->convert(f.image(), r);
            self->blit(dc, r);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // Keeps moves and the release coming to this window when the pointer leaves it during
            // a drag.
            SetCapture(hwnd);
            f.mouseDown(p, ButtonsFrom(wp, 0));
            return 0;
        case WM_MOUSEMOVE:
            f.mouseMoved(p, ButtonsFrom(wp, 0));
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            const uint32_t released = msg == WM_LBUTTONUP ? kLButton : msg == WM_RBUTTONUP ? kRButton : kMButton;
            // wp lists the buttons still held, so capture lasts until the last one is up: with
            // left and right down, releasing left keeps it.
            if (!(wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ReleaseCapture();
            f.mouseUp(p, ButtonsFrom(wp, released));
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // Unlike the other mouse messages, the wheel reports screen coordinates.
            POINT sp{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            ScreenToClient(hwnd, &sp);
            // One notch is 1.0; finer wheels send fractions, so a delta of -60 gives -0.5.
            const float distance = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wp)) / WHEEL_DELTA;
            if (f.mouseWheel(CPoint(sp.x, sp.y), distance, ButtonsFrom(GET_KEYSTATE_WPARAM(wp), 0))) return 0;
            // A wheel turn the frame does not use goes to DefWindowProcW, which passes it on to
            // the parent window.
            break;
        }
        default:
            break;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    static inline int openWindows_ = 0;  // UI thread only
    CFrame* frame_ = nullptr;
    HWND hwnd_ = nullptr;
    HWND parent_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> bgra_;
    std::vector<uint32_t> rows_;
    Win32MenuChooser chooser_;
};

// Fills two lists in one depth-first walk: items_ gets every entry, for measuring and drawing, and
// commands only the entries without a sub-menu. For A, B (with sub-entry C) and D, the item data
// are 1, 2, 3, 4 and the command ids are A 1, C 2, D 3.
HMENU Win32MenuChooser::build(COptionMenu& menu, std::vector<MenuChoice>& commands)
{
    HMENU h = CreatePopupMenu();
    // The margins around the items in the popup's ground.
    MENUINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIM_BACKGROUND;
    info.hbrBack = paper_;
    SetMenuInfo(h, &info);
    for (int k = 0; k < menu.getNbEntries(); ++k) {
        UINT flags = MF_OWNERDRAW | (menu.isChecked(k) ? MF_CHECKED : MF_UNCHECKED);
        // With 10 items per column, breaks fall before entries 10 and 20; zero or less means a
        // single column.
        if (k > 0 && menu.getNbItemsPerColumn() > 0 && k % menu.getNbItemsPerColumn() == 0) flags |= MF_MENUBARBREAK;
        items_.push_back(MenuChoice{&menu, k});
        // Read before the recursion below, which makes items_ longer.
        const auto data = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(items_.size()));  // from 1
        if (COptionMenu* sub = menu.getSubMenu(k)) {
            AppendMenuW(h, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(build(*sub, commands)), data);
        } else {
            commands.push_back(MenuChoice{&menu, k});
            // Ids start at 1 because TrackPopupMenu returns 0 when nothing is chosen.
            AppendMenuW(h, flags, commands.size(), data);  // ids from 1
        }
    }
    return h;
}

const MenuChoice* Win32MenuChooser::itemOf(ULONG_PTR data) const
{
    return data >= 1 && data <= items_.size() ? &items_[data - 1] : nullptr;
}

bool Win32MenuChooser::measure(MEASUREITEMSTRUCT& item) const
{
    // The same message serves other owner-drawn controls, so only menu items with known data are
    // answered.
    const MenuChoice* entry = item.CtlType == ODT_MENU ? itemOf(item.itemData) : nullptr;
    if (!entry) return false;
    // Taken from the entry's own menu, so a sub-menu can have a different width from its parent's.
    item.itemWidth = static_cast<UINT>(MenuLayout::of(*entry->menu).columnWidth);
    item.itemHeight = MenuLayout::kEntryHeight;
    return true;
}

bool Win32MenuChooser::draw(const DRAWITEMSTRUCT& item)
{
    const MenuChoice* entry = item.CtlType == ODT_MENU ? itemOf(item.itemData) : nullptr;
    if (!entry) return false;
    DrawMenuItem(item.hDC, item.rcItem, *entry->menu, entry->index, (item.itemState & ODS_SELECTED) != 0, picture_,
                 rows_);
    return true;
}

bool Win32MenuChooser::choose(COptionMenu& root, const CRect& button, MenuChoice& choice)
{
    HWND hwnd = backend_.hwnd();
    if (!hwnd) return false;
    const CColor paper = MenuLayout::paper();
    paper_ = CreateSolidBrush(RGB(paper.red, paper.green, paper.blue));
    items_.clear();
    std::vector<MenuChoice> commands;
    HMENU menu = build(root, commands);
    POINT at{button.left, button.bottom};
    ClientToScreen(hwnd, &at);
    // Does not return until the popup closes. Its own message loop calls measure and draw through
    // Proc meanwhile, so items_ and paper_ must stay valid until then. The chosen id comes back as
    // the result instead of as a command message.
    const UINT id = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, hwnd, nullptr));
    DestroyMenu(menu);  // destroys the sub-menus too
    items_.clear();
    DeleteObject(paper_);
    paper_ = nullptr;
    // A dismissed popup gives 0, and choice is then left untouched.
    if (id == 0 || id > commands.size()) return false;
    choice = commands[id - 1];
    return true;
}

} // namespace

std::unique_ptr<WindowBackend> MakeSystemBackend(void* parent)
{
    // Without a parent there is no window to be a child of. The parent is only tested here; the
    // backend receives it in open().
    if (!parent) return MakeNullBackend();
    return std::make_unique<Win32Backend>();
}

} // namespace qx::gui
