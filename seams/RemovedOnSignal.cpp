#include "seams/RemovedOnSignal.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace quellix {
namespace {

// The handler may run on any thread at any moment: it reads only slots whose
// name is complete, and touches nothing but unlink, sigaction and raise.
enum SlotState : int { kFree, kFilling, kWatched };

struct Slot {
    std::atomic<int> state{kFree};
    char name[PATH_MAX];
};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The files watched, and what each signal did before. Initialised as a
// constant, so that the handler's first look needs no guard.
struct Watched {
    Slot slots[kMaxRemovedOnSignal];
    struct sigaction previous[std::size(kSignals)];
};

Watched& Files() {
    static constinit Watched watched{};
    return watched;
}

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void RemoveAndEnd(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    Watched& watched = Files();
    for (Slot& slot : watched.slots) {
        if (slot.state.load(std::memory_order_acquire) == kWatched) ::unlink(slot.name);
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] != signal) continue;
        const struct sigaction& previous = watched.previous[i];
        if ((previous.sa_flags & SA_SIGINFO) != 0) {
            errno = savedErrno;
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            errno = savedErrno;
            previous.sa_handler(signal);
            return;
        }
    }
    // As if this handler had never been: the default action, which ends the
    // process with the signal's own status once the handler returns and the
    // signal is no longer blocked.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

void InstallOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction* previous = Files().previous;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            if (::sigaction(kSignals[i], nullptr, &previous[i]) != 0) continue;
            // nohup and the like asked for the signal to be ignored.
            if ((previous[i].sa_flags & SA_SIGINFO) == 0 && previous[i].sa_handler == SIG_IGN) {
                continue;
            }
            struct sigaction ours {};
            ours.sa_sigaction = RemoveAndEnd;
            ours.sa_flags = SA_SIGINFO | SA_RESTART;
            ::sigemptyset(&ours.sa_mask);
            for (const int other : kSignals) ::sigaddset(&ours.sa_mask, other);
            ::sigaction(kSignals[i], &ours, nullptr);
        }
    });
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(const std::filesystem::path& path) {
    const std::string& name = path.native();
    if (name.size() >= PATH_MAX) return;
    InstallOnce();
    Slot* slots = Files().slots;
    for (int i = 0; i < kMaxRemovedOnSignal; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
        slots[i].state.store(kWatched, std::memory_order_release);
        m_slot = i;
        return;
    }
}

RemovedOnSignal::~RemovedOnSignal() {
    if (m_slot >= 0) Files().slots[m_slot].state.store(kFree, std::memory_order_release);
}

}  // namespace quellix
