// The one pool of worker threads the process shares: the bands an encoder
// makes ahead of it, the rows of a picture rendered whole, the reading of a
// batch's next picture. Starting threads for every picture cost more than
// the work of a small one, and each thread touched fresh stacks and buffers.
//
// The threads start on first use, one for each core the process may run on,
// and sleep on a condition variable while there is nothing to do. Work that
// finds every worker busy waits its turn; a caller that waits for work of its
// own does that work itself meanwhile (RunOnWorkers), so nobody waits on a
// pool that is busy elsewhere, and a pool that could start no thread at all
// still gets everything done.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quellix {

// The number of cores this process may run on (its affinity mask), at least 1.
unsigned UsableCores();

class WorkerPool {
public:
    // `threads` workers at most, started as work arrives.
    explicit WorkerPool(unsigned threads);
    // Waits for the work already queued, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process's pool: UsableCores() workers.
    static WorkerPool& Shared();

    // Queues `task` for the next free worker. False, and nothing queued,
    // when no worker runs or can be started (no threads or memory left):
    // the caller does the work itself then.
    bool Post(std::function<void()> task);

    // Workers started so far.
    unsigned Started() const;

private:
    static void* Run(void* pool);
    void Work();
    // Starts one more worker while fewer than the limit run; under the lock.
    void StartWorker();

    const unsigned m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<std::function<void()>> m_tasks;
    std::vector<pthread_t> m_threads;
    unsigned m_idle = 0;
    bool m_stopping = false;
};

// Work shared out to up to `helpers` workers of a pool while the calling
// thread does a part of its own: each helper runs `work` once (a loop that
// takes its share from counters of the caller's), started when a worker is
// free. Join calls off the helpers that have not started yet and waits for
// those that have, so `work` may use the caller's state until then; the
// caller tells its helpers to stop first if their loop would not end alone.
class WorkerGroup {
public:
    WorkerGroup(WorkerPool& pool, unsigned helpers, std::function<void()> work);
    ~WorkerGroup() { Join(); }
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    void Join();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// Runs `work` on the calling thread and on up to `helpers` workers of `pool`
// at once, and returns once every run of it that started has returned.
void RunOnWorkers(WorkerPool& pool, unsigned helpers, const std::function<void()>& work);

}  // namespace quellix
