// The process's one pool of workers: its threads are started once and reused,
// work shared out with RunOnWorkers is done exactly once whether the pool is
// free, busy elsewhere or has no thread at all, and helpers that never got a
// worker are called off without touching the caller's state.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "seams/WorkerPool.h"

namespace quellix::test {
namespace {

// Runs 1000 items through RunOnWorkers and counts how often each was done.
std::vector<int> ShareOut(WorkerPool& pool, unsigned helpers) {
    std::vector<std::atomic<int>> done(1000);
    std::atomic<std::size_t> next{0};
    RunOnWorkers(pool, helpers, [&] {
        for (std::size_t i = next++; i < done.size(); i = next++) ++done[i];
    });
    std::vector<int> counts;
    for (const auto& count : done) counts.push_back(count.load());
    return counts;
}

// Holds every worker of a pool in a task until released.
class BusyPool {
public:
    BusyPool(WorkerPool& pool, unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) {
            EXPECT_TRUE(pool.Post([this] {
                std::unique_lock lock(m_mutex);
                ++m_held;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_released; });
            }));
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held == workers; });
    }
    ~BusyPool() {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_held = 0;
    bool m_released = false;
};

TEST(WorkerPool, SharedOutWorkIsDoneOnceWhetherThePoolIsFreeBusyOrHasNoThreads) {
    const std::vector<int> once(1000, 1);
    {
        WorkerPool free(4);
        EXPECT_EQ(ShareOut(free, 4), once);
        for (int run = 0; run < 50; ++run) ShareOut(free, 4);
        // Started once, then reused for every run.
        EXPECT_LE(free.Started(), 4u);
    }
    {
        WorkerPool busy(2);
        const BusyPool held(busy, 2);
        // Every worker is held elsewhere: the caller does it all, and its
        // queued helpers are called off when it is done.
        EXPECT_EQ(ShareOut(busy, 2), once);
    }
    {
        WorkerPool none(0);
        EXPECT_FALSE(none.Post([] {}));
        EXPECT_EQ(ShareOut(none, 8), once);
    }
}

TEST(WorkerPool, QueuedWorkIsDoneBeforeThePoolEnds) {
    std::atomic<int> done{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(pool.Post([&] { ++done; }));
    }
    EXPECT_EQ(done.load(), 100);
}

}  // namespace
}  // namespace quellix::test
