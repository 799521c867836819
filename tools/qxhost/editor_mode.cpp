// qxhost's editor mode: the window, the idle pacing, the steps and the report of the plug-in's calls.
#include "tools/qxhost/editor_mode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "platform/gui/png_codec.h"
#include "platform/gui/system_test_host.h"
#include "tools/qxhost/cli.h"
#include "tools/qxhost/file_io.h"
#include "tools/qxhost/plugin_host.h"

namespace qx::host {
namespace {

using qx::gui::RgbaImage;

// Runs a plug-in's editor inside a window owned by an EditorSession: it opens the editor, carries
// out scripted steps one after another and stops at the first that fails, then closes the editor
// if it is still open. Steps send input to the window or dispatch opcodes to the plug-in, and the
// idles in between let the editor act on them. The plug-in's calls pile up as records in
// PluginHost; report() turns the new ones into output lines, with a shared count marking how far
// it has got. Screenshots and comparisons share one capture routine, which waits for the picture
// to hold still.
constexpr int kIdleMs = 25;          // a host's editor idle rate
constexpr int kSettleIdles = 3;      // idles after an event, so the window's events are taken
// One settle() thus takes at least 3 * 8 = 24 ms, plus the time spent in the idles themselves.
constexpr int kSettleMs = 8;         // between them
// With the 10 ms sleep in capture(), 50 tries last at least 500 ms.
constexpr int kCaptureTries = 50;   // a screenshot waits this many idles at most for a still window
constexpr int kPopupWaitMs = 3000;   // a menu's popup shows within this
constexpr int kShowWaitMs = 5000;    // an opened editor's window is viewable from here within this
constexpr int kDefaultWidth = 400;   // the window for an editor that tells no size before it opens
constexpr int kDefaultHeight = 300;
// 64 << 20 is 67108864 bytes (64 MiB), the limit handed to ReadWholeFile for an expected picture.
constexpr size_t kMaxPngBytes = 64u << 20;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Six significant digits without trailing zeros: 0.5 prints as "0.5", and the float nearest to 1/3
// as "0.333333".
std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", static_cast<double>(v));
    return text;
}

// Reads three bytes from p, so p must point at a whole pixel; a fourth byte is not looked at. 255,
// 128, 0 gives "#FF8000".
std::string Hex(const uint8_t* p)
{
    char text[16];
    std::snprintf(text, sizeof(text), "#%02X%02X%02X", p[0], p[1], p[2]);
    return text;
}

// The second word of a step as written (a key's name).
std::string SecondWord(const std::string& text)
{
    // Both reads go into the same string, so the second word replaces the first: "key-down Enter"
    // gives "Enter". If there is no second word, the failed read leaves the first one in place.
    std::istringstream in(text);
    std::string word;
    in >> word >> word;
    return word;
}

// Holds the state of one editor run: the window, whether the editor is open, and how many of the
// plug-in's calls have been reported. The host and both streams are held by reference and must
// outlive it.
class EditorSession {
public:
    EditorSession(PluginHost& host, std::ostream& out, std::ostream& err) : host_(host), out_(out), err_(err) {}

    int run(const std::vector<EditorStep>& steps)
    {
        // The flag is tested before any editor opcode is sent, so a plug-in without an editor gets
        // none.
        AEffect* e = host_.Effect();
        if (!(e->flags & effFlagsHasEditor))
            return fail(kExitEditor, "the plug-in has no editor (effFlagsHasEditor is not set)");
        // getRect() leaves w and h alone when it fails, so the window is then created at 400 x
        // 300.
        int w = kDefaultWidth, h = kDefaultHeight;
        out_ << "editor: rect-before " << (getRect(w, h) ? std::to_string(w) + " " + std::to_string(h) : "none")
             << '\n';
        if (!window_.create(w, h))
            return fail(kExitEditor, "cannot open a window for the editor (no display: is DISPLAY set?)");
        out_ << "editor: window " << w << ' ' << h << '\n';
        // The handler captures this session, so it is removed again below before run() returns.
        // The two early failures above come before it is set.
        host_.SetSizeWindowHandler([this](int width, int height) { return window_.resize(width, height); });
        // Calls recorded up to here, loading and the first effEditGetRect included, are left out
        // of the report.
        seen_ = host_.Records().size();
        open(false);
        int status = kExitOk;
        for (const EditorStep& step : steps) {
            status = runStep(step);
            if (status != kExitOk)
                break;
        }
        // Also reached after a failed step, so the editor is closed while its parent window still
        // exists. A script that ended with a close step skips this.
        if (open_)
            close(false);
        // Picks up calls recorded since the last report, for example those caused by a closing set
        // step, which does not report by itself.
        report();
        host_.SetSizeWindowHandler(nullptr);
        return status;
    }

private:
    // Hands the code back so that a caller can print the error and return in one statement.
    int fail(int code, const std::string& message)
    {
        err_ << "qxhost: error: " << message << '\n';
        return code;
    }

    // The plug-in answers by pointing rect at a rectangle of its own. No pointer, or a width or
    // height of zero or less, counts as no size, and w and h then keep the caller's values. Left
    // 10 and right 650 give a width of 640.
    bool getRect(int& w, int& h)
    {
        ERect* rect = nullptr;
        host_.Dispatch(effEditGetRect, 0, 0, &rect);
        if (!rect || rect->right - rect->left <= 0 || rect->bottom - rect->top <= 0)
            return false;
        w = rect->right - rect->left;
        h = rect->bottom - rect->top;
        return true;
    }

    // The plug-in's calls since the last report, one line each.
    void report()
    {
        const std::vector<HostCallRecord> records = host_.RecordsSince(seen_);
        // Moved on by the number fetched, so the next call starts right after these records and
        // none is printed twice.
        seen_ += records.size();
        for (const HostCallRecord& r : records) {
            switch (r.opcode) {
            case audioMasterBeginEdit:
                out_ << "editor: begin-edit " << r.index << '\n';
                break;
            case audioMasterEndEdit:
                out_ << "editor: end-edit " << r.index << '\n';
                break;
            case audioMasterAutomate:
                out_ << "editor: automate " << r.index << ' ' << Number(r.opt) << '\n';
                break;
            case audioMasterUpdateDisplay:
                out_ << "editor: update-display\n";
                break;
            case audioMasterSizeWindow:
                out_ << "editor: size-window " << r.index << ' ' << r.value << (r.answer ? " done" : " refused")
                     << '\n';
                break;
            default:
                break;
            }
        }
    }

    // Window events are pumped first, then the editor gets its idle, then the calls it made are
    // printed. Most steps reach this through settle() or capture().
    void idle()
    {
        window_.pump();
        host_.Dispatch(effEditIdle);
        report();
    }

    // Lets the editor take the events just sent to its window.
    void settle()
    {
        for (int k = 0; k < kSettleIdles; ++k) {
            SleepMs(kSettleMs);
            idle();
        }
    }

    // Sizes the window, opens the editor in it, sizes it again and waits until the editor's own
    // window shows. With quiet set, the open and rect-after lines are left out, but the plug-in's
    // calls are still reported.
    void open(bool quiet)
    {
        // The editor may tell another size than at its last open (a size it changed to).
        int w = window_.width(), h = window_.height();
        if (getRect(w, h) && (w != window_.width() || h != window_.height()))
            window_.resize(w, h);
        // The answer is printed but not judged: the editor counts as open whatever the plug-in
        // returns. Calls made during the opening are reported ahead of the "open" line.
        const VstIntPtr answer = host_.Dispatch(effEditOpen, 0, 0, window_.parentHandle());
        open_ = true;
        report();
        if (!quiet)
            out_ << "editor: open " << answer << '\n';
        // A host sizes its window to the editor as it is once open.
        const bool known = getRect(w, h);
        if (!quiet)
            out_ << "editor: rect-after " << (known ? std::to_string(w) + " " + std::to_string(h) : "none") << '\n';
        if (known && (w != window_.width() || h != window_.height()))
            window_.resize(w, h);
        idle();
        // The plug-in maps its window on a connection of its own (or at a later idle): until the
        // server shows it to ours, a step's input would land on the host's window and be lost.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShowWaitMs);
        // The deadline bounds the wait: after 5000 ms the run carries on, even if no child window
        // has shown.
        while (!window_.showsChild() && std::chrono::steady_clock::now() < until) {
            SleepMs(kSettleMs);
            idle();
        }
    }

    // Calls the plug-in makes while closing are printed before the "close" line. The window itself
    // stays, so the editor can be opened in it again.
    void close(bool quiet)
    {
        host_.Dispatch(effEditClose);
        open_ = false;
        report();
        if (!quiet)
            out_ << "editor: close\n";
    }

    // The window's pixels once two captures an idle apart agree (the server draws asynchronously).
    bool capture(RgbaImage& image)
    {
        RgbaImage previous;
        for (int k = 0; k < kCaptureTries; ++k) {
            idle();
            SleepMs(10);
            if (!window_.capture(image))
                return false;
            // The first round has nothing to compare with, so at least two captures are made.
            if (k > 0 && image == previous)
                return true;
            previous = image;
        }
        // A picture that never holds still, such as a running animation, is not an error: the last
        // capture is used.
        return true;
    }

    // Compares the window with a PNG file, exactly and without tolerance. The file is read and
    // decoded first, so a bad picture ends with kExitBadInput before any capture is tried.
    int expect(const EditorStep& step)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        RgbaImage wanted, shown;
        if (!ReadWholeFile(step.file, kMaxPngBytes, bytes, error))
            return fail(kExitBadInput, "expect: " + error);
        if (!qx::gui::DecodePng(bytes.data(), bytes.size(), wanted, error))
            return fail(kExitBadInput, "expect: " + step.file + ": " + error);
        if (!capture(shown))
            return fail(kExitEditor, "expect: cannot read the window's pixels");
        // Equal sizes are required before the loop, which uses the same x and y in both images.
        if (shown.width() != wanted.width() || shown.height() != wanted.height())
            return fail(kExitEditor, "expect: the window is " + std::to_string(shown.width()) + "x" +
                                         std::to_string(shown.height()) + ", " + step.file + " is " +
                                         std::to_string(wanted.width()) + "x" + std::to_string(wanted.height()));
        long differ = 0;
        int largest = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const uint8_t* a = shown.pixel(x, y);
                const uint8_t* b = wanted.pixel(x, y);
                int d = 0;
                // The pixel's difference is its largest channel difference, with the fourth
                // channel ignored: 10,20,30 against 12,20,25 gives 5.
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, std::abs(a[c] - b[c]));
                if (d == 0)
                    continue;
                // The scan goes row by row from the top, so the first difference is the leftmost
                // one in the highest differing row.
                if (differ++ == 0) {
                    firstX = x;
                    firstY = y;
                }
                largest = std::max(largest, d);
            }
        if (differ > 0)
            return fail(kExitEditor, "expect: " + std::to_string(differ) + " of " +
                                         std::to_string(static_cast<long>(shown.width()) * shown.height()) +
                                         " pixels differ from " + step.file + ", by up to " + std::to_string(largest) +
                                         " in a channel; the first at " + std::to_string(firstX) + "," +
                                         std::to_string(firstY) + " (window " + Hex(shown.pixel(firstX, firstY)) +
                                         ", picture " + Hex(wanted.pixel(firstX, firstY)) + ")");
        out_ << "editor: expect " << step.file << " same\n";
        return kExitOk;
    }

    // The character travels as the index, the virtual key as the value and the modifiers as the
    // float argument. The plug-in's answer is printed but does not affect the exit code.
    int key(const EditorStep& step, VstInt32 opcode)
    {
        const VstIntPtr answer =
            host_.Dispatch(opcode, step.character, step.virtualKey, nullptr, static_cast<float>(step.keyModifiers));
        report();
        out_ << "editor: " << (opcode == effEditKeyDown ? "key-down " : "key-up ") << SecondWord(step.text) << ' '
             << answer << '\n';
        return kExitOk;
    }

    // A click on a menu runs its popup inside the editor's event handling (the idle), so the
    // user's choice comes from a thread of its own; meanwhile only the editor is idled (the host
    // window's connection is the chooser's until it is done).
    int choose(const EditorStep& step)
    {
        // Press and release are both sent before the next idle, because that idle may not return
        // until the popup is done.
        window_.mouseDown(step.x, step.y, step.buttons);
        window_.mouseUp(step.x, step.y, step.buttons);
        std::atomic<bool> done{false};
        bool picked = false;
        std::thread user([&] {
            picked = window_.pickInPopup(step.x2, step.y2, kPopupWaitMs);
            done.store(true);
        });
        // The loop ends when the chooser finishes, whether or not it found a popup. The flag is
        // atomic because both threads use it; picked is plain and is read only after the join.
        while (!done.load()) {
            host_.Dispatch(effEditIdle);
            SleepMs(kSettleMs);
        }
        user.join();
        report();
        if (!picked)
            return fail(kExitEditor, "editor step \"" + step.text + "\": no popup menu was shown");
        settle();
        out_ << "editor: choose " << step.x << ',' << step.y << ' ' << step.x2 << ',' << step.y2 << '\n';
        return kExitOk;
    }

    int runStep(const EditorStep& step)
    {
        // These kinds may run while the editor is closed: the host's window exists throughout, so
        // it can still be captured. kOpen is let through here because it makes the opposite check
        // itself.
        const bool needsOpen = step.kind != EditorStepKind::kWait && step.kind != EditorStepKind::kSet &&
                               step.kind != EditorStepKind::kShot && step.kind != EditorStepKind::kExpect &&
                               step.kind != EditorStepKind::kOpen;
        if (needsOpen && !open_)
            return fail(kExitUsage, "editor step \"" + step.text + "\": the editor is closed (open it first)");
        switch (step.kind) {
        case EditorStepKind::kWait:
            // Idles about every 25 ms, with the last sleep cut to fit: a count of 60 sleeps 25, 25
            // and 10 ms, with an idle before each and one at the end. A count of 0 gives just that
            // last idle.
            for (int waited = 0; waited < step.count; waited += kIdleMs) {
                idle();
                SleepMs(std::min(kIdleMs, step.count - waited));
            }
            idle();
            break;
        case EditorStepKind::kClick:
            // Settling between press and release lets the editor handle the press while the button
            // is still down.
            window_.mouseDown(step.x, step.y, step.buttons);
            settle();
            window_.mouseUp(step.x, step.y, step.buttons);
            settle();
            break;
        case EditorStepKind::kDrag:
            window_.mouseDown(step.x, step.y, step.buttons);
            settle();
            for (int k = 1; k <= step.count; ++k) {
                // Multiplying before dividing keeps the integer steps even: from 10 to 20 in 4
                // steps gives 12, 15, 17, 20. The last move lands exactly on the target, where the
                // button is then released.
                const int x = step.x + (step.x2 - step.x) * k / step.count;
                const int y = step.y + (step.y2 - step.y) * k / step.count;
                window_.mouseMove(x, y, step.buttons);
                settle();
            }
            window_.mouseUp(step.x2, step.y2, step.buttons);
            settle();
            break;
        case EditorStepKind::kWheel:
            window_.wheel(step.x, step.y, step.count, step.buttons);
            settle();
            break;
        case EditorStepKind::kKey:
            key(step, effEditKeyDown);
            key(step, effEditKeyUp);
            settle();
            break;
        case EditorStepKind::kKeyDown:
        case EditorStepKind::kKeyUp:
            key(step, step.kind == EditorStepKind::kKeyDown ? effEditKeyDown : effEditKeyUp);
            settle();
            break;
        case EditorStepKind::kChoose:
            return choose(step);
        case EditorStepKind::kSet:
            // Indexes start at 0, so with 8 parameters the highest accepted is 7.
            if (step.index >= host_.Effect()->numParams)
                return fail(kExitUsage, "editor step \"" + step.text + "\": the plug-in has no parameter " +
                                            std::to_string(step.index));
            host_.SetParameter(step.index, step.value);
            out_ << "editor: set " << step.index << ' ' << Number(step.value) << '\n';
            break;
        case EditorStepKind::kShot: {
            RgbaImage image;
            std::vector<uint8_t> png;
            std::string error;
            if (!capture(image))
                return fail(kExitEditor, "shot: cannot read the window's pixels");
            // Writing is tried only if the encoding succeeded; a failure of either ends with
            // kExitWrite, while a failed capture gives kExitEditor.
            if (!qx::gui::EncodePng(image, png, error) || !WriteWholeFile(step.file, png, error))
                return fail(kExitWrite, "shot: " + error);
            out_ << "editor: shot " << step.file << ' ' << image.width() << ' ' << image.height() << '\n';
            break;
        }
        case EditorStepKind::kExpect:
            return expect(step);
        case EditorStepKind::kClose:
            close(false);
            break;
        case EditorStepKind::kOpen:
            if (open_)
                return fail(kExitUsage, "editor step \"open\": the editor is already open (close it first)");
            open(false);
            break;
        case EditorStepKind::kReopen:
            // Each round closes first, which is why this step needs an open editor, and it leaves
            // the editor open. The rounds are quiet, with one line printed for them all.
            for (int k = 0; k < step.count; ++k) {
                close(true);
                open(true);
            }
            out_ << "editor: reopen " << step.count << '\n';
            break;
        }
        return kExitOk;
    }

    PluginHost& host_;
    std::ostream& out_;
    std::ostream& err_;
    qx::gui::SystemTestHost window_;
    // Number of host records already handled, used as the position to read on from; it holds only
    // as long as the host's record list just grows.
    size_t seen_ = 0;
    // Changed only by open() and close(); runStep() checks it before steps that need the editor,
    // and run() for the final close.
    bool open_ = false;
};

} // namespace

// Each call makes a new session, so the window, the report position and the open state are not
// carried over from an earlier run.
int RunEditor(PluginHost& host, const std::vector<EditorStep>& steps, std::ostream& out, std::ostream& err)
{
    EditorSession session(host, out, err);
    return session.run(steps);
}

} // namespace qx::host
