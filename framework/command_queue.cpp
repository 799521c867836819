// CmdBuffer_c: the fixed-capacity command rings between the audio and user-interface threads.
#include "framework/command_queue.h"

#include <new>

// Passes command records through a ring of slots without locks. Push claims a slot by moving
// writeIndex, copies the record in and marks the slot ready; Pop takes slots in ring order and
// frees them. The scans for equal or cancelled records claim one ready slot at a time by setting
// it busy, so Pop cannot copy a record out while it is compared or changed. Pop alone moves
// readIndex, with a plain store, so one thread at a time may call it, whereas several may push.
void Command_s::Clear()
{
    *this = Command_s();
}

bool Command_s::Equals(const Command_s& o) const
{
    // Two host program records count as equal whatever their program, so a replacing push drops an
    // older choice that is still waiting.
    if (code == kCmdHostProgram && o.code == kCmdHostProgram) return true;
    return code == o.code && a == o.a && b == o.b && c == o.c && data == o.data && text == o.text &&
           midi[0] == o.midi[0] && midi[1] == o.midi[1] && midi[2] == o.midi[2] && midi[3] == o.midi[3];
}

void Command_s::CopyFrom(const Command_s& other)
{
    *this = other;
}

CmdBuffer_c::CmdBuffer_c(int32_t n)
{
    if (n < 2) return;  // a ring needs one unused slot besides the records
    // With 8 slots at most 7 records can wait. If the allocation fails, slots stays null and Push
    // and Pop return false.
    slots = new (std::nothrow) Slot_s[static_cast<size_t>(n)];
    if (slots) capacity = n;
}

CmdBuffer_c::~CmdBuffer_c()
{
    delete[] slots;
}

// Inline, so that a push that finds room makes no call for it.
inline bool CmdBuffer_c::ReserveSlot(int32_t& index)
{
    int32_t w = writeIndex.load(std::memory_order_acquire);
    for (;;) {
        const int32_t next = AdvanceIndex(w);
        if (next == readIndex.load(std::memory_order_acquire)) {
            // Full only if `w` is still the write index: another producer may have filled slot `w`
            // and the consumer popped it since `w` was read, leaving the ring nearly empty.
            const int32_t now = writeIndex.load(std::memory_order_acquire);
            if (now == w) return false;  // full
            w = now;
            continue;
        }
        // On failure the exchange reloads w with the current write index, and the loop checks for
        // room again before it retries. On success the slot at the old w belongs to this producer.
        if (writeIndex.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
            index = w;
            return true;
        }
    }
}

void CmdBuffer_c::PublishSlot(int32_t index, const Command_s& record)
{
    Slot_s& slot = slots[index];
    slot.state.store(kSlotWriting, std::memory_order_relaxed);
    slot.record = record;
    // The release store comes last and pairs with the acquire in Pop, so a consumer that sees the
    // slot ready also sees the whole record.
    slot.state.store(kSlotReady, std::memory_order_release);
}

bool CmdBuffer_c::Push(const Command_s* record, int32_t mode)
{
    // Code 0 is what CancelType leaves in a cancelled record, so it cannot be pushed as a command.
    if (!slots || !record || record->code == 0) return false;
    if (mode != kPushReplace && mode != kPushIfNotPending && mode != kPushAppend) return false;
    const Command_s copy = *record;
    if (mode == kPushIfNotPending && IsPending(copy)) return true;
    int32_t index = 0;
    // The slot is reserved before equal records are removed, so a full queue keeps the record
    // it already holds instead of losing both.
    if (!ReserveSlot(index)) return false;
    // The slot just reserved is not marked ready yet, so this scan passes over it.
    if (mode == kPushReplace) RemovePending(copy);
    PublishSlot(index, copy);
    return true;
}

bool CmdBuffer_c::Pop(Command_s* out)
{
    if (!slots || !out) return false;
    for (;;) {
        const int32_t r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire)) return false;
        Slot_s& slot = slots[r];
        uint8_t state = slot.state.load(std::memory_order_acquire);
        if (state == kSlotDead) {
            slot.state.store(kSlotFree, std::memory_order_relaxed);
            readIndex.store(AdvanceIndex(r), std::memory_order_release);
            continue;
        }
        // A slot that is reserved but not ready holds back the ones behind it, which keeps the
        // records in order.
        if (state != kSlotReady) return false;  // still being written or looked at
        if (!slot.state.compare_exchange_strong(state, kSlotBusy, std::memory_order_acq_rel)) {
            // A scan may have marked the slot dead since the load above; the loop then goes round
            // once more to drop it.
            if (state == kSlotDead) continue;
            return false;
        }
        *out = slot.record;
        // The slot is freed before readIndex moves. In the other order a producer could reserve
        // and fill it first, and this store would then wipe out its ready mark.
        slot.state.store(kSlotFree, std::memory_order_release);
        readIndex.store(AdvanceIndex(r), std::memory_order_release);
        return true;
    }
}

bool CmdBuffer_c::IsPending(const Command_s& record)
{
    const int32_t end = writeIndex.load(std::memory_order_acquire);
    for (int32_t i = readIndex.load(std::memory_order_acquire); i != end; i = AdvanceIndex(i)) {
        uint8_t expected = kSlotReady;
        if (!slots[i].state.compare_exchange_strong(expected, kSlotBusy, std::memory_order_acq_rel)) continue;
        const bool equal = slots[i].record.Equals(record);
        slots[i].state.store(kSlotReady, std::memory_order_release);
        if (equal) return true;
    }
    return false;
}

void CmdBuffer_c::RemovePending(const Command_s& record)
{
    const int32_t end = writeIndex.load(std::memory_order_acquire);
    for (int32_t i = readIndex.load(std::memory_order_acquire); i != end; i = AdvanceIndex(i)) {
        uint8_t expected = kSlotReady;
        if (!slots[i].state.compare_exchange_strong(expected, kSlotBusy, std::memory_order_acq_rel)) continue;
        const bool equal = slots[i].record.Equals(record);
        // An equal record may lie in the middle of the ring, so it is only marked dead. Its slot
        // becomes usable again when Pop reaches it.
        slots[i].state.store(equal ? kSlotDead : kSlotReady, std::memory_order_release);
    }
}

void CmdBuffer_c::CancelType(char code)
{
    if (!slots) return;
    const int32_t end = writeIndex.load(std::memory_order_acquire);
    for (int32_t i = readIndex.load(std::memory_order_acquire); i != end; i = AdvanceIndex(i)) {
        uint8_t expected = kSlotReady;
        if (!slots[i].state.compare_exchange_strong(expected, kSlotBusy, std::memory_order_acq_rel)) continue;
        // The slot goes back to ready, so Pop still delivers the record, now with code 0, and its
        // receiver must expect that.
        if (slots[i].record.code == code) slots[i].record.code = 0;
        slots[i].state.store(kSlotReady, std::memory_order_release);
    }
}

// Slots reserved but not yet written and cancelled records count too. While other threads work on
// the ring the result is only a snapshot.
int32_t CmdBuffer_c::GetPendingCount() const
{
    if (!slots) return 0;
    int32_t count = 0;
    const int32_t end = writeIndex.load(std::memory_order_acquire);
    for (int32_t i = readIndex.load(std::memory_order_acquire); i != end; i = AdvanceIndex(i))
        if (slots[i].state.load(std::memory_order_acquire) != kSlotDead) ++count;
    return count;
}
