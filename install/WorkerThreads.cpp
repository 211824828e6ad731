/*
 * Counts detached worker threads in a State that each thread holds by shared_ptr, so cancelAndWait
 * can stop waiting while work still runs.
 */
#include "install/WorkerThreads.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace vorlan
{
// Shared with every thread, so a thread that outlives the set (a wait that ran out) still has it.
struct WorkerThreads::State
{
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    std::atomic<bool> cancelled { false };
};

WorkerThreads::WorkerThreads()
    : state (std::make_shared<State>())
{
}

WorkerThreads::~WorkerThreads() = default;

bool WorkerThreads::start (Work work)
{
    {
        const std::lock_guard<std::mutex> lock (state->mutex);

        if (state->cancelled)
            return false;

        // Counted under the lock before the thread exists, so a cancelAndWait that comes next
        // still waits for it, and one that came first has already refused it.
        ++state->running;
    }

    try
    {
        std::thread (
            [shared = state, work = std::move (work)]() mutable
            {
                work (shared->cancelled);

                // Whatever the work holds goes before it counts as finished.
                work = nullptr;

                const std::lock_guard<std::mutex> lock (shared->mutex);
                --shared->running;
                shared->finished.notify_all();
            })
            .detach();
        return true;
    }
    catch (const std::system_error&)
    {
        // No thread started, so the count taken above is given back.
        const std::lock_guard<std::mutex> lock (state->mutex);
        --state->running;
        return false;
    }
}

bool WorkerThreads::cancelAndWait (std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock (state->mutex);
    state->cancelled = true;
    // The predicate is checked under the lock on every wakeup; false means the limit passed with
    // work still running.
    return state->finished.wait_for (lock, limit, [this] { return state->running == 0; });
}

int WorkerThreads::running() const
{
    const std::lock_guard<std::mutex> lock (state->mutex);
    return state->running;
}

WorkerThreads& WorkerThreads::forInstallations()
{
    static WorkerThreads threads;
    return threads;
}
} // namespace vorlan
