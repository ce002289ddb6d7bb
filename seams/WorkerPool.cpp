#include "seams/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace quellix {
namespace {

// The work done here needs little stack (the band makers' state is on the
// heap); the default of 8 MiB a thread took 120 MB of address space on 15
// cores, which a process under an address-space limit wants for pictures.
constexpr std::size_t kStackBytes = std::size_t{2} << 20;

}  // namespace

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return std::max(1u, std::thread::hardware_concurrency());
    }
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

WorkerPool::WorkerPool(unsigned threads) : m_limit(threads) {}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_all();
    for (const pthread_t thread : m_threads) ::pthread_join(thread, nullptr);
}

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool(UsableCores());
    return pool;
}

unsigned WorkerPool::Started() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<unsigned>(m_threads.size());
}

void WorkerPool::StartWorker() {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return;
    ::pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t thread;
    try {
        m_threads.reserve(m_threads.size() + 1);
    } catch (const std::bad_alloc&) {
        ::pthread_attr_destroy(&attributes);
        return;
    }
    if (::pthread_create(&thread, &attributes, &WorkerPool::Run, this) == 0) {
        m_threads.push_back(thread);
    }
    ::pthread_attr_destroy(&attributes);
}

bool WorkerPool::Post(std::function<void()> task) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping) return false;
        try {
            m_tasks.push_back(std::move(task));
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Every queued task that no sleeping worker will take gets a worker
        // of its own, up to the limit.
        if (m_tasks.size() > m_idle && m_threads.size() < m_limit) StartWorker();
        if (m_threads.empty()) {
            m_tasks.pop_back();
            return false;
        }
    }
    m_queued.notify_one();
    return true;
}

void* WorkerPool::Run(void* pool) {
    static_cast<WorkerPool*>(pool)->Work();
    return nullptr;
}

void WorkerPool::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_queued.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
        --m_idle;
        if (m_tasks.empty()) return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task says how it went through its own state; the worker goes on.
        }
        task = nullptr;
        lock.lock();
    }
}

struct WorkerGroup::Shared {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable ended;
    unsigned running = 0;
    bool closed = false;
};

WorkerGroup::WorkerGroup(WorkerPool& pool, unsigned helpers, std::function<void()> work)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->work = std::move(work);
    for (unsigned i = 0; i < helpers; ++i) {
        // A helper holds the group's state, not the group: one that starts
        // after Join finds it closed and touches nothing of the caller's.
        const bool posted = pool.Post([shared = m_shared] {
            {
                const std::lock_guard lock(shared->mutex);
                if (shared->closed) return;
                ++shared->running;
            }
            try {
                shared->work();
            } catch (...) {
                // The work says how it went through the caller's state.
            }
            const std::lock_guard lock(shared->mutex);
            if (--shared->running == 0 && shared->closed) shared->ended.notify_all();
        });
        if (!posted) break;
    }
}

void WorkerGroup::Join() {
    if (!m_shared) return;
    std::unique_lock lock(m_shared->mutex);
    m_shared->closed = true;
    m_shared->ended.wait(lock, [&] { return m_shared->running == 0; });
    lock.unlock();
    m_shared.reset();
}

void RunOnWorkers(WorkerPool& pool, unsigned helpers, const std::function<void()>& work) {
    WorkerGroup group(pool, helpers, work);
    work();
    group.Join();
}

}  // namespace quellix
