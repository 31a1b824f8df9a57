/*
 * Runs posted jobs in two ways. ThreadExecutor gives each job its own detached thread and counts
 * running jobs in shared state, so its destructor waits until all have finished. ManualExecutor
 * only queues jobs until a caller runs them one at a time or drops them, and wait_for blocks until
 * enough have been posted. Both swallow exceptions thrown by jobs.
 */
#include "desktop/executor.hpp"

#include <system_error>
#include <thread>

namespace desktop {

struct ThreadExecutor::State {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;  // guarded by mutex
};

ThreadExecutor::ThreadExecutor() : m_state(std::make_shared<State>()) {}

ThreadExecutor::~ThreadExecutor() {
    wait_idle();
}

void ThreadExecutor::post(Job job) {
    {
        std::lock_guard lock(m_state->mutex);
        // Counted before the thread starts, so a wait_idle right after post cannot miss the job.
        ++m_state->running;
    }
    // The thread shares the state, so it may end after the executor is gone.
    auto body = [state = m_state](Job owned) {
        try {
            owned();
        } catch (...) {
        }
        // The job is destroyed before the count drops, so what it captured is released by the time
        // wait_idle returns.
        owned = nullptr;
        {
            std::lock_guard lock(state->mutex);
            --state->running;
        }
        state->idle.notify_all();
    };
    try {
        std::thread(body, std::move(job)).detach();
    } catch (const std::system_error&) {
        // No thread: the job is dropped unrun.
        std::lock_guard lock(m_state->mutex);
        --m_state->running;
    }
}

void ThreadExecutor::wait_idle() {
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [&] { return m_state->running == 0; });
}

ManualExecutor::~ManualExecutor() {
    drop_all();
}

void ManualExecutor::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_posted.notify_all();
}

void ManualExecutor::wait_for(std::size_t count) {
    std::unique_lock lock(m_mutex);
    m_posted.wait(lock, [&] { return m_jobs.size() >= count; });
}

std::size_t ManualExecutor::held() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

bool ManualExecutor::run_one() {
    Job job;
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty()) return false;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
    }
    try {
        job();
    } catch (...) {
    }
    return true;
}

void ManualExecutor::run_all() {
    while (run_one()) {
    }
}

void ManualExecutor::drop_all() {
    // The jobs are destroyed only after the lock is released, when this local deque goes out of
    // scope.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_jobs);
    }
}

}  // namespace desktop
