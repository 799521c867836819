// KeyboardNoteQueue_c: notes for the editor's keyboard displays, told on every note on and off
// (from the audio thread) and shown by the editor's next idle. Any thread may record: a note is
// two atomic stores (the key's velocity and its changed mark), a clear one store; nothing waits or
// allocates. The editor thread applies the changes to the displays that exist.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// A keyboard display of the editor (none exists in this product's pages).
class KeyboardDisplay_i {
public:
    virtual ~KeyboardDisplay_i() = default;
    // Velocity 0: the key is released.
    virtual void ShowKey(int32_t key, int32_t velocity) = 0;
    virtual void ClearKeys() = 0;
};

class KeyboardNoteQueue_c {
public:
    static constexpr int32_t kDisplays = 3;
    static constexpr int32_t kKeys = 128;

    KeyboardNoteQueue_c();

    // Any thread. A display outside 0..2 or a key outside 0..127 is ignored; the velocity is
    // clamped into 0..127. The latest state of each key is what the displays show.
    void Note(int32_t display, int32_t key, int32_t velocity);
    void ClearAll();
    // Editor thread: applies a clear first, then each key changed since the last apply.
    void Apply(const std::array<KeyboardDisplay_i*, kDisplays>& displays);
    // Editor thread: forgets everything recorded.
    void Reset();

private:
    static constexpr int32_t kWords = kKeys / 64;
    std::array<std::array<std::atomic<uint8_t>, kKeys>, kDisplays> velocities;
    std::array<std::array<std::atomic<uint64_t>, kWords>, kDisplays> changed;
    std::atomic<bool> clearPending{false};
};
