// ParameterRefreshQueue_c: the parameters whose controls the editor's next idle must update, and
// the request to update every control.
//
// Any thread may queue (the editor's own, the host's automation thread, the audio thread): a queue
// is one compare-and-swap on the entry's stamp and one counter step, never a wait and never an
// allocation. An entry already queued keeps its place. The editor thread takes everything queued
// up to that moment in one step: either the entries, newest first, or, when a full refresh was
// asked for or more than kListLimit distinct entries came, the full refresh alone. Whatever arrives
// while it applies them stays queued for the next take, so nothing is lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ParameterRefreshQueue_c {
public:
    // More distinct entries than this between two takes turn into one full refresh.
    static constexpr int32_t kListLimit = 64;

    // Entries 0 .. count - 1.
    explicit ParameterRefreshQueue_c(int32_t count);

    // Any thread. False (nothing queued) for an entry outside the range.
    bool Queue(int32_t entry);
    void RequestFull();
    // Any thread: whether a take would find something.
    bool HasWork() const;
    // Editor thread. True when every control is to be updated (entries then empty); otherwise the
    // queued entries, newest first. Either way the queue is empty of what was taken.
    bool Take(std::vector<int32_t>& entries);
    // Editor thread: forgets everything queued.
    void Clear();

private:
    int32_t count;
    std::unique_ptr<std::atomic<uint32_t>[]> stamps;  // 0: not queued; else the queue order
    std::atomic<uint32_t> nextStamp{1};
    std::atomic<int32_t> pending{0};  // entries queued and not yet taken (briefly off by a racing queue)
    std::atomic<bool> full{false};
    // Editor thread: entries with their age, sorted at each take (no allocation after the first).
    std::vector<std::pair<int32_t, int32_t>> scratch;
};
