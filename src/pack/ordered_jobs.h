// Work on a list of items by several threads, handed back in list order: the
// packer compresses files side by side and still writes them one after the
// other, so that the output does not depend on the number of threads.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zof {

// How far the threads may run ahead of the consumer.
struct JobLimits {
    // What the items being made and the results not yet taken may cost
    // together (bytes).
    uint64_t budget = UINT64_MAX;
    // What the results not yet taken may keep (bytes): finished results
    // waiting behind a long item stop further work once they hold this much.
    uint64_t waiting = UINT64_MAX;
    // Items started and not yet taken, at most.
    size_t ahead = SIZE_MAX;
};

template <typename Result>
class OrderedJobs {
public:
    // `work(i)` makes the result of item i; `cost(i)` is what making it may
    // cost (bytes), and `kept(result)`, when given, what the finished result
    // really holds while it waits for the consumer (by default, the cost of
    // making it). Threads run ahead of the consumer within `limits`; the item
    // the consumer waits for is always started, whatever it costs.
    OrderedJobs(size_t count, int threads, JobLimits limits, std::function<Result(size_t)> work,
                std::function<uint64_t(size_t)> cost,
                std::function<uint64_t(const Result&)> kept = nullptr)
        : work_(std::move(work)), cost_(std::move(cost)), kept_(std::move(kept)), limits_(limits),
          count_(count), slots_(std::max<size_t>(1, std::min(count, limits.ahead))) {
        if (threads < 1) threads = 1;
        for (int t = 0; t < threads; t++) threads_.emplace_back([this] { run(); });
    }

    ~OrderedJobs() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_workers_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    OrderedJobs(const OrderedJobs&) = delete;
    OrderedJobs& operator=(const OrderedJobs&) = delete;

    // The result of item i; items are taken in order, each once.
    Result take(size_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        Slot& slot = slots_[i % slots_.size()];
        wake_consumer_.wait(lock, [&] { return slot.done; });
        Result r = std::move(*slot.result);
        held_ -= slot.cost;
        waiting_ -= slot.cost;
        slot = Slot();
        taken_ = i + 1;
        wake_workers_.notify_all();
        return r;
    }

private:
    // The items started and not yet taken, in a ring: item i in slot
    // i % size, since at most `ahead` of them are live at once. The result is
    // held apart, so that a wide ring costs little beside the results waiting.
    struct Slot {
        bool done = false;
        uint64_t cost = 0;
        std::unique_ptr<Result> result;
    };

    bool may_start() const {
        if (next_ == taken_) return true;  // the consumer waits for it
        return next_ - taken_ < slots_.size() && waiting_ <= limits_.waiting &&
               held_ + cost_(next_) <= limits_.budget;
    }

    void run() {
        for (;;) {
            size_t i;
            uint64_t c;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_workers_.wait(lock,
                                   [&] { return stopping_ || next_ == count_ || may_start(); });
                if (stopping_ || next_ == count_) return;
                i = next_++;
                c = cost_(i);
                held_ += c;
            }
            Result r = work_(i);
            uint64_t k = kept_ ? kept_(r) : c;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                Slot& slot = slots_[i % slots_.size()];
                slot.result = std::make_unique<Result>(std::move(r));
                slot.cost = k;
                slot.done = true;
                held_ = held_ - c + k;
                waiting_ += k;
            }
            wake_consumer_.notify_all();
            // A result that keeps less than its making took leaves room.
            if (k < c) wake_workers_.notify_all();
        }
    }

    std::function<Result(size_t)> work_;
    std::function<uint64_t(size_t)> cost_;
    std::function<uint64_t(const Result&)> kept_;
    JobLimits limits_;
    size_t count_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_workers_, wake_consumer_;
    size_t next_ = 0;       // next item a thread takes
    size_t taken_ = 0;      // items the consumer has taken
    uint64_t held_ = 0;     // cost of the items being made and the results not yet taken
    uint64_t waiting_ = 0;  // what the results not yet taken keep
    bool stopping_ = false;
};

}  // namespace zof
