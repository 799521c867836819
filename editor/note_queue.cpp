// KeyboardNoteQueue_c: recording notes from any thread and applying them on the editor thread.
#include "editor/note_queue.h"

#include <algorithm>
#include <bit>

// Hands key states between threads as a velocity per key plus one changed bit, so several notes on
// one key between two applies collapse into the last. Note writes the velocity before the bit, and
// Apply takes the bits before it reads velocities. Construction goes through Reset, so the first
// Apply finds nothing to show.
KeyboardNoteQueue_c::KeyboardNoteQueue_c()
{
    Reset();
}

void KeyboardNoteQueue_c::Note(int32_t display, int32_t key, int32_t velocity)
{
    if (display < 0 || display >= kDisplays || key < 0 || key >= kKeys)
        return;
    const auto d = static_cast<size_t>(display);
    velocities[d][static_cast<size_t>(key)].store(static_cast<uint8_t>(std::clamp(velocity, 0, 127)),
                                                   std::memory_order_relaxed);
    // Release pairs with the acquire exchange in Apply: whoever sees the bit also sees this
    // velocity or a newer one. Key 70 sets bit 6 of word 1.
    changed[d][static_cast<size_t>(key / 64)].fetch_or(uint64_t{1} << (key % 64), std::memory_order_release);
}

void KeyboardNoteQueue_c::ClearAll()
{
    // Keys recorded before the clear are released; a clear applies before the keys changed after it.
    for (auto& display : velocities)
        for (auto& v : display)
            v.store(0, std::memory_order_relaxed);
    // Changed bits stay set, so keys marked earlier are still shown, now with velocity 0.
    clearPending.store(true, std::memory_order_release);
}

void KeyboardNoteQueue_c::Apply(const std::array<KeyboardDisplay_i*, kDisplays>& displays)
{
    if (clearPending.exchange(false, std::memory_order_acq_rel))
        for (KeyboardDisplay_i* display : displays)
            if (display)
                display->ClearKeys();
    for (size_t d = 0; d < static_cast<size_t>(kDisplays); ++d)
        for (int32_t w = 0; w < kWords; ++w) {
            // Reading and zeroing in one step keeps a bit set meanwhile for the next Apply.
            uint64_t bits = changed[d][static_cast<size_t>(w)].exchange(0, std::memory_order_acquire);
            while (bits) {
                const int32_t bit = std::countr_zero(bits);
                // Drops the lowest set bit: 0b1010 yields keys 1 and 3, then ends the loop.
                bits &= bits - 1;
                const int32_t key = w * 64 + bit;
                // For a null display the bits are already taken, so its changes are dropped.
                if (displays[d])
                    displays[d]->ShowKey(key, velocities[d][static_cast<size_t>(key)].load(std::memory_order_relaxed));
            }
        }
}

void KeyboardNoteQueue_c::Reset()
{
    for (auto& display : velocities)
        for (auto& v : display)
            v.store(0, std::memory_order_relaxed);
    for (auto& display : changed)
        for (auto& w : display)
            w.store(0, std::memory_order_relaxed);
    clearPending.store(false, std::memory_order_relaxed);
}
