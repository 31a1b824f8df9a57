#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "base/result.hpp"

namespace desktop {

/// Where work runs: the host's task runtime (command tasks, tickers, background tasks) and its
/// blocking pool (key derivation, the wallet install, the update install) are both executors.
class Executor {
  public:
    using Job = std::move_only_function<void()>;

    virtual ~Executor() = default;

    /// Runs the job later on another thread (a test executor: when the test releases it). Never
    /// fails: a job that cannot be started is dropped unrun, which releases everything it owns.
    /// An exception leaving a job is swallowed; wrap work whose failure matters in `submit`.
    /// Thread-safe.
    virtual void post(Job job) = 0;
};

/// Runs every job on a thread of its own, started at once.
class ThreadExecutor final : public Executor {
  public:
    ThreadExecutor();
    /// Waits for every job to end.
    ~ThreadExecutor() override;

    void post(Job job) override;

    /// Blocks until no job runs; a job's captures are released before it counts as ended.
    void wait_idle();

  private:
    struct State;
    std::shared_ptr<State> m_state;
};

/// A test executor that holds every job until the test runs it on its own thread, so races are
/// ordered by the test. Thread-safe.
class ManualExecutor final : public Executor {
  public:
    ~ManualExecutor() override;

    void post(Job job) override;

    /// Blocks until at least `count` jobs are held.
    void wait_for(std::size_t count);
    /// The jobs held now.
    [[nodiscard]] std::size_t held() const;
    /// Runs the oldest held job on the calling thread; false when none is held.
    bool run_one();
    /// Runs held jobs, those posted meanwhile included, until none is held.
    void run_all();
    /// Drops every held job unrun (a cancelled task).
    void drop_all();

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Job> m_jobs;  // guarded by m_mutex
};

namespace detail {
template <class T>
struct Flat {
    using type = base::Result<T>;
    static type wrap(T value) { return type(std::move(value)); }
};
template <class T>
struct Flat<std::expected<T, base::Code>> {
    using type = std::expected<T, base::Code>;
    static type wrap(type value) { return value; }
};
}  // namespace detail

/// The answer of a job given to `submit`.
template <class T>
class Pending {
  public:
    using Answer = typename detail::Flat<T>::type;

    /// Waits for the job and returns what it returned (a result is passed on as it is), or
    /// "NATIVE_TASK_FAILED" when the job threw or was dropped unrun.
    [[nodiscard]] Answer wait() {
        try {
            return detail::Flat<T>::wrap(m_future.get());
        } catch (...) {
            return std::unexpected(base::Code{"NATIVE_TASK_FAILED"});
        }
    }

  private:
    template <class F>
    friend auto submit(Executor& executor, F job) -> Pending<std::invoke_result_t<F&>>;
    explicit Pending(std::future<T> future) : m_future(std::move(future)) {}
    std::future<T> m_future;
};

/// Posts `job` (which returns a value) and returns the handle that waits for its answer. The job
/// owns what it captures; they are released when it ends or is dropped.
template <class F>
auto submit(Executor& executor, F job) -> Pending<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    static_assert(!std::is_void_v<T>, "a blocking job returns its answer");
    std::promise<T> promise;
    Pending<T> pending(promise.get_future());
    executor.post([promise = std::move(promise), job = std::move(job)]() mutable {
        try {
            // The job's captures (an admission unit, a password) are released before the
            // waiter learns the answer.
            auto answer = [&] {
                F owned = std::move(job);
                return owned();
            }();
            promise.set_value(std::move(answer));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    return pending;
}

}  // namespace desktop
