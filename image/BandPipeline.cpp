#include "image/BandPipeline.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quellix {
namespace {

bool Call(const std::function<bool(std::size_t, std::size_t)>& step, std::size_t band,
          std::size_t slot) {
    try {
        return step(band, slot);
    } catch (...) {
        return false;
    }
}

class OrderedBands {
public:
    OrderedBands(std::size_t count, std::size_t window,
                 const std::function<bool(std::size_t, std::size_t)>& make)
        : m_count(count), m_window(window), m_make(make), m_state(window, State::Empty) {}

    ~OrderedBands() { Stop(); }
    OrderedBands(const OrderedBands&) = delete;
    OrderedBands& operator=(const OrderedBands&) = delete;

    // Starts up to `threads` workers; how many started.
    std::size_t Start(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                m_workers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return m_workers.size();
    }

    bool TakeAll(const std::function<bool(std::size_t, std::size_t)>& take) {
        for (std::size_t band = 0; band < m_count; ++band) {
            const std::size_t slot = band % m_window;
            {
                std::unique_lock lock(m_mutex);
                m_awaited = band;
                m_made.wait(lock, [&] { return m_state[slot] != State::Empty; });
                if (m_state[slot] == State::Failed) return false;
            }
            const bool taken = Call(take, band, slot);
            {
                const std::lock_guard lock(m_mutex);
                m_state[slot] = State::Empty;
                m_taken = band + 1;
                // Once a band is refused no worker starts another.
                if (!taken) m_next = m_count;
            }
            // One slot came free: one more band may start. Waking every
            // worker for it cost more than a small band's work.
            m_freed.notify_one();
            if (!taken) return false;
        }
        return true;
    }

    void Stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_freed.notify_all();
        for (std::thread& worker : m_workers) worker.join();
        m_workers.clear();
    }

private:
    enum class State { Empty, Made, Failed };

    void Work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_freed.wait(
                lock, [&] { return m_stop || m_next >= m_count || m_next < m_taken + m_window; });
            if (m_stop || m_next >= m_count) return;
            const std::size_t band = m_next++;
            lock.unlock();
            const bool made = Call(m_make, band, band % m_window);
            lock.lock();
            m_state[band % m_window] = made ? State::Made : State::Failed;
            if (!made) {
                // The other workers start no more bands.
                m_next = m_count;
                m_freed.notify_all();
            }
            // Only the band the encoder waits for is worth waking it.
            if (band == m_awaited || !made) m_made.notify_one();
        }
    }

    const std::size_t m_count;
    const std::size_t m_window;
    const std::function<bool(std::size_t, std::size_t)>& m_make;
    std::mutex m_mutex;
    std::condition_variable m_made;
    std::condition_variable m_freed;
    std::vector<State> m_state;
    std::size_t m_next = 0;
    std::size_t m_taken = 0;
    std::size_t m_awaited = 0;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

}  // namespace

unsigned EncoderThreads(unsigned requested) {
    if (requested > 0) return requested;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0) return static_cast<unsigned>(allowed);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

std::int32_t RowsPerBand(std::size_t rowBytes, std::size_t bandBytes) {
    if (rowBytes == 0 || rowBytes >= bandBytes) return 1;
    return static_cast<std::int32_t>(
        std::min<std::size_t>(bandBytes / rowBytes, std::numeric_limits<std::int32_t>::max()));
}

bool RunOrderedBands(std::size_t count, unsigned threads, std::size_t window,
                     const std::function<bool(std::size_t band, std::size_t slot)>& make,
                     const std::function<bool(std::size_t band, std::size_t slot)>& take) {
    if (threads > 1 && count > 1 && window > 0) {
        OrderedBands bands(count, window, make);
        if (bands.Start(static_cast<unsigned>(std::min<std::size_t>(threads, count))) > 0) {
            const bool all = bands.TakeAll(take);
            bands.Stop();
            return all;
        }
    }
    for (std::size_t band = 0; band < count; ++band) {
        if (!Call(make, band, 0) || !Call(take, band, 0)) return false;
    }
    return true;
}

}  // namespace quellix
