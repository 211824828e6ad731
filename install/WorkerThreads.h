#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace vorlan
{
/** Work that runs on threads of its own and that quitting can ask to stop and wait for.

    Each piece of work gets a std::thread of its own, detached; the set only counts what still runs. Quitting sets
    the shared cancel flag, which the work reads between its steps, and waits a bounded time for the count to reach
    zero, so files the work writes are not removed under it.
*/
class WorkerThreads
{
public:
    using Work = std::function<void (const std::atomic<bool>& cancelled)>;

    WorkerThreads();
    ~WorkerThreads();

    /** Runs work on a new thread. Returns false, and runs nothing, when no thread can be started or the set has
        been cancelled already. */
    bool start (Work work);

    /** Asks all work to stop, refuses new work, and waits until none runs or limit has passed. Returns true when
        none runs any more. */
    bool cancelAndWait (std::chrono::milliseconds limit);

    /** How many pieces of work are still running. */
    int running() const;

    /** The installation workers of this process. */
    static WorkerThreads& forInstallations();

private:
    struct State;
    std::shared_ptr<State> state;

    WorkerThreads (const WorkerThreads&) = delete;
    WorkerThreads& operator= (const WorkerThreads&) = delete;
};
} // namespace vorlan
