// Work on a list of items by several threads, handed back in list order: the
// packer compresses files side by side and still writes them one after the
// other, so that the output does not depend on the number of threads.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zof {

template <typename Result>
class OrderedJobs {
public:
    // `work(i)` makes the result of item i; `cost(i)` is what making it may
    // cost (bytes), and `kept(result)`, when given, what the finished result
    // costs while it waits for the consumer (by default, the cost of making
    // it). Threads run ahead of the consumer while the items being made and
    // the results not yet taken cost at most `budget`, or while nothing at
    // all is held.
    OrderedJobs(size_t count, int threads, uint64_t budget, std::function<Result(size_t)> work,
                std::function<uint64_t(size_t)> cost,
                std::function<uint64_t(const Result&)> kept = nullptr)
        : work_(std::move(work)), cost_(std::move(cost)), kept_(std::move(kept)),
          budget_(budget), slots_(count) {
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
        wake_consumer_.wait(lock, [&] { return slots_[i].done; });
        Result r = std::move(*slots_[i].result);
        held_ -= slots_[i].cost;
        slots_[i] = Slot();
        wake_workers_.notify_all();
        return r;
    }

private:
    // One for every item of the list: the result is held apart, so that a
    // long list costs little beside the results waiting.
    struct Slot {
        bool done = false;
        uint64_t cost = 0;
        std::unique_ptr<Result> result;
    };

    void run() {
        for (;;) {
            size_t i;
            uint64_t c;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_workers_.wait(lock, [&] {
                    return stopping_ || next_ == slots_.size() || held_ == 0 ||
                           held_ + cost_(next_) <= budget_;
                });
                if (stopping_ || next_ == slots_.size()) return;
                i = next_++;
                c = cost_(i);
                held_ += c;
            }
            Result r = work_(i);
            uint64_t k = kept_ ? kept_(r) : c;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slots_[i].result = std::make_unique<Result>(std::move(r));
                slots_[i].cost = k;
                slots_[i].done = true;
                held_ = held_ - c + k;
            }
            wake_consumer_.notify_all();
            // A result that keeps less than its making took leaves room.
            if (k < c) wake_workers_.notify_all();
        }
    }

    std::function<Result(size_t)> work_;
    std::function<uint64_t(size_t)> cost_;
    std::function<uint64_t(const Result&)> kept_;
    uint64_t budget_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_workers_, wake_consumer_;
    size_t next_ = 0;    // next item a thread takes
    uint64_t held_ = 0;  // cost of the items being made and the results not yet taken
    bool stopping_ = false;
};

}  // namespace zof
