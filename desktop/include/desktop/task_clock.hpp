#pragma once

#include <chrono>

namespace desktop {

/// Monotonic time and pauses as a task of the runtime sees them. The host runs on
/// `SteadyTaskClock`; tests pass a fake whose time moves only when they say, so none sleeps.
class TaskClock {
  public:
    virtual ~TaskClock() = default;

    /// Monotonic time; never decreases. Thread-safe.
    [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const = 0;

    /// Pauses the calling task for `pause`.
    virtual void sleep(std::chrono::milliseconds pause) = 0;
};

/// The steady clock, and a sleep of the task's own thread (every task of the runtime has one).
/// Stateless and thread-safe.
class SteadyTaskClock final : public TaskClock {
  public:
    std::chrono::steady_clock::time_point now() const override;
    void sleep(std::chrono::milliseconds pause) override;
};

}  // namespace desktop
