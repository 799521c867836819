// ParameterRefreshQueue_c: queuing from any thread and the editor's take.
#include "editor/refresh_queue.h"

#include <algorithm>

// A negative count is treated as 0, and Queue then turns down every entry. The array still gets
// one element in that case.
ParameterRefreshQueue_c::ParameterRefreshQueue_c(int32_t count)
    : count(std::max(count, 0)), stamps(new std::atomic<uint32_t>[static_cast<size_t>(std::max(count, 1))])
{
    for (int32_t i = 0; i < this->count; ++i)
        stamps[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
    // One slot per entry is the most a take can collect, so filling scratch later never has to
    // allocate.
    scratch.reserve(static_cast<size_t>(this->count));
}

bool ParameterRefreshQueue_c::Queue(int32_t entry)
{
    if (entry < 0 || entry >= count)
        return false;
    std::atomic<uint32_t>& stamp = stamps[static_cast<size_t>(entry)];
    if (stamp.load(std::memory_order_relaxed) != 0)
        return true;  // already queued: it keeps its place
    uint32_t order = nextStamp.fetch_add(1, std::memory_order_relaxed);
    if (order == 0)
        order = 1;  // the stamps wrapped; 0 marks "not queued"
    // When two threads queue the same entry at once, only the one whose exchange succeeds raises
    // pending. The other merely wastes a stamp number and still returns true, as the entry is
    // queued.
    uint32_t expected = 0;
    if (stamp.compare_exchange_strong(expected, order, std::memory_order_release, std::memory_order_relaxed))
        pending.fetch_add(1, std::memory_order_release);
    return true;
}

void ParameterRefreshQueue_c::RequestFull()
{
    full.store(true, std::memory_order_release);
}

bool ParameterRefreshQueue_c::HasWork() const
{
    return full.load(std::memory_order_acquire) || pending.load(std::memory_order_acquire) != 0;
}

bool ParameterRefreshQueue_c::Take(std::vector<int32_t>& entries)
{
    entries.clear();
    // The flag is cleared before the stamps are scanned, so a full refresh requested during the
    // scan stays for the next take. The scan runs even for a full refresh, to empty the queue.
    bool wholeRefresh = full.exchange(false, std::memory_order_acq_rel);
    if (!wholeRefresh && pending.load(std::memory_order_acquire) == 0)
        return false;
    const uint32_t now = nextStamp.load(std::memory_order_relaxed);
    scratch.clear();
    int32_t taken = 0;
    for (int32_t i = 0; i < count; ++i) {
        std::atomic<uint32_t>& stamp = stamps[static_cast<size_t>(i)];
        if (stamp.load(std::memory_order_relaxed) == 0)
            continue;
        const uint32_t order = stamp.exchange(0, std::memory_order_acquire);
        if (order == 0)
            continue;
        ++taken;
        // Younger stamps (queued after `now` was read) have negative ages and come first.
        scratch.emplace_back(static_cast<int32_t>(now - order), i);
    }
    pending.fetch_sub(taken, std::memory_order_acq_rel);
    if (taken > kListLimit)
        wholeRefresh = true;
    if (wholeRefresh)
        return true;
    std::sort(scratch.begin(), scratch.end());
    for (const auto& [age, entry] : scratch)
        entries.push_back(entry);
    return false;
}

void ParameterRefreshQueue_c::Clear()
{
    int32_t taken = 0;
    for (int32_t i = 0; i < count; ++i)
        if (stamps[static_cast<size_t>(i)].exchange(0, std::memory_order_acquire) != 0)
            ++taken;
    // Subtracts only what was removed; storing 0 could wipe out the count of an entry queued
    // meanwhile.
    pending.fetch_sub(taken, std::memory_order_acq_rel);
    full.store(false, std::memory_order_release);
}
