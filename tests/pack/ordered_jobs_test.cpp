// The jobs of the packer: results in list order, and the memory of the items
// being made and of the results waiting, together, held within the budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "pack/ordered_jobs.h"

namespace {

// Counts what the items being made cost at once, and how many are finished.
struct Meter {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t making = 0, most = 0;
    size_t finished = 0;

    size_t make(size_t i, uint64_t cost) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            making += cost;
            most = std::max(most, making);
        }
        std::this_thread::yield();
        {
            std::lock_guard<std::mutex> lock(mutex);
            making -= cost;
            finished++;
        }
        changed.notify_all();
        return i * 3;
    }
    void wait_for(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return finished >= count; });
    }
};

TEST(OrderedJobs, ResultsThatKeepLittleLeaveRoomForMoreWork) {
    // Making an item costs 10 and its result keeps 1: with a budget of 25 all
    // twelve are made before the first is taken, never more than two at once.
    Meter meter;
    const size_t count = 12;
    zof::OrderedJobs<size_t> jobs(
        count, 4, {25}, [&](size_t i) { return meter.make(i, 10); },
        [](size_t) { return uint64_t{10}; }, [](const size_t&) { return uint64_t{1}; });
    meter.wait_for(count);
    for (size_t i = 0; i < count; i++) EXPECT_EQ(jobs.take(i), i * 3);
    EXPECT_LE(meter.most, 20u);
}

TEST(OrderedJobs, WaitingResultsHoldTheBudget) {
    // Results that keep what their making cost: at most two wait untaken, and
    // the third starts only when the first is taken.
    Meter meter;
    zof::OrderedJobs<size_t> jobs(
        5, 4, {25}, [&](size_t i) { return meter.make(i, 10); },
        [](size_t) { return uint64_t{10}; });
    meter.wait_for(2);
    EXPECT_EQ(jobs.take(0), 0u);
    meter.wait_for(3);
    {
        std::lock_guard<std::mutex> lock(meter.mutex);
        EXPECT_EQ(meter.finished, 3u);
    }
    for (size_t i = 1; i < 5; i++) EXPECT_EQ(jobs.take(i), i * 3);
}

TEST(OrderedJobs, ResultsWaitingBehindALongItemAreBoundedByBytesAndCount) {
    // Item 0 is held back until the items behind it are made: the others
    // start only while the results waiting keep at most the bytes allowed and
    // while the items started and not taken are no more than allowed.
    const struct {
        zof::JobLimits limits;
        size_t behind;  // items made behind item 0 before the work stops
    } cases[] = {
        {{1000, 15, 100}, 2},  // results keep 10 each: the third one is over 15
        {{1000, 1000, 4}, 3},  // four started at most, item 0 among them
    };
    for (const auto& tc : cases) {
        Meter meter;
        std::mutex gate;
        std::condition_variable opened;
        bool open = false;
        std::atomic<size_t> started_early{0};
        std::atomic<bool> first_done{false};
        const size_t count = 20;
        zof::OrderedJobs<size_t> jobs(
            count, 2, tc.limits,
            [&](size_t i) {
                if (i == 0) {
                    std::unique_lock<std::mutex> lock(gate);
                    opened.wait(lock, [&] { return open; });
                    first_done = true;
                } else if (!first_done) {
                    started_early++;
                }
                return meter.make(i, 1);
            },
            [](size_t) { return uint64_t{1}; }, [](const size_t&) { return uint64_t{10}; });
        meter.wait_for(tc.behind);
        {
            std::lock_guard<std::mutex> lock(gate);
            open = true;
        }
        opened.notify_all();
        for (size_t i = 0; i < count; i++) EXPECT_EQ(jobs.take(i), i * 3);
        EXPECT_EQ(started_early.load(), tc.behind) << tc.behind;
    }
}

}  // namespace
