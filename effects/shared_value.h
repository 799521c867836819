// SharedValue: a coefficient or request that the parameter side writes and the audio thread reads
// (once per block or control tick). Relaxed atomics: no torn values, no lock, and on x86 the same
// plain loads and stores as an ordinary member.
#pragma once

#include <atomic>

template <typename T>
class SharedValue {
public:
    SharedValue() = default;
    explicit SharedValue(T initial) : value(initial) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    T Get() const { return value.load(std::memory_order_relaxed); }
    void Set(T v) { value.store(v, std::memory_order_relaxed); }
    // For one-shot requests: answers the value and leaves `reset` behind.
    T Take(T reset) { return value.exchange(reset, std::memory_order_acq_rel); }

private:
    std::atomic<T> value{};
};
