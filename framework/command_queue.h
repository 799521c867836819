// Command_s and CmdBuffer_c: command records and the fixed-capacity queues that hand work between the audio thread and the
// user-interface thread. Each queue has one consumer; producers may post from both threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/command_codes.h"

struct Command_s {
    char code = 0;  // 0 = empty: never queued; a cancelled record carries 0
    int16_t a = 0;
    int16_t b = 0;
    int16_t c = 0;
    void* data = nullptr;  // not owned by the record
    void* text = nullptr;  // not owned by the record
    uint8_t midi[4] = {};  // status, data 1, data 2, a fourth byte

    void Clear();
    // Every field equal (pointers by address); any two 'I' records are equal.
    bool Equals(const Command_s& other) const;
    void CopyFrom(const Command_s& other);
};

enum CmdPushMode_e : int32_t {
    kPushReplace = 0,       // remove equal pending records, then append
    kPushIfNotPending = 1,  // queue nothing (and answer true) when an equal record is pending
    kPushAppend = 2,
};

// Ring of `capacity` slots; one slot always stays unused, so 639 of 640 can be pending.
//
// Thread safety: any number of producers, one consumer at a time, no locks and no waiting.
// A producer reserves its slot by moving the write index with compare-and-swap, fills it, then
// publishes it through the slot's state. The walks of the replace and skip modes and CancelType
// take each slot they look at with a compare-and-swap (ready -> busy), so the consumer never
// copies a record that is being compared or rewritten; a record removed by replacement is
// marked dead in place and its slot is freed when the consumer reaches it. Pop does not wait:
// it reports "nothing now" while the oldest slot is still being written or looked at, and that
// record comes with the next drain.
class CmdBuffer_c {
public:
    explicit CmdBuffer_c(int32_t capacity);
    virtual ~CmdBuffer_c();
    CmdBuffer_c(const CmdBuffer_c&) = delete;
    CmdBuffer_c& operator=(const CmdBuffer_c&) = delete;

    // Queues a copy of the record. False when the record is missing, its code is 0, the mode is
    // unknown, the storage is missing or the queue is full; true when queued, and for
    // kPushIfNotPending also when an equal record was already pending.
    bool Push(const Command_s* record, int32_t mode);
    // Moves the oldest pending record into `out`; false, `out` untouched, when there is none.
    bool Pop(Command_s* out);
    // Pending records of that code get code 0; they stay in place and are popped as usual.
    void CancelType(char code);
    // Drops the MIDI messages still queued for the layers ('Q'), used when all layers reset.
    void CancelMidiCommands() { CancelType(kCmdMidiZoned); }

    int32_t GetCapacity() const { return capacity; }
    // The records a drain would deliver now (those removed by replacement not counted).
    int32_t GetPendingCount() const;

private:
    enum SlotState_e : uint8_t { kSlotFree, kSlotWriting, kSlotReady, kSlotBusy, kSlotDead };

    struct Slot_s {
        std::atomic<uint8_t> state{kSlotFree};
        Command_s record;
    };

    int32_t AdvanceIndex(int32_t index) const { return index + 1 == capacity ? 0 : index + 1; }
    bool ReserveSlot(int32_t& index);
    void PublishSlot(int32_t index, const Command_s& record);
    bool IsPending(const Command_s& record);
    void RemovePending(const Command_s& record);

    int32_t capacity = 0;
    Slot_s* slots = nullptr;
    std::atomic<int32_t> writeIndex{0};
    std::atomic<int32_t> readIndex{0};
};
