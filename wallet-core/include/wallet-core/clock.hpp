#pragma once

#include <chrono>
#include <cstdint>

namespace zarvo_wallet_core {

/// The wallet core's only time source. Implementations must be usable from any thread; the core
/// holds one through a shared handle.
class Clock {
  public:
    virtual ~Clock() = default;

    /// Wall-clock time in milliseconds since the Unix epoch.
    [[nodiscard]] virtual std::int64_t wall_ms() const = 0;

    /// Monotonic time passed since the clock was made; never decreases.
    [[nodiscard]] virtual std::chrono::nanoseconds elapsed() const = 0;
};

/// The system's wall clock and its monotonic clock, started when the object is made.
class SystemClock final : public Clock {
  public:
    SystemClock() : m_start(std::chrono::steady_clock::now()) {}

    std::int64_t wall_ms() const override;
    std::chrono::nanoseconds elapsed() const override;

    /// Milliseconds since the epoch of a system time, rounded down: 0 for a time before the
    /// epoch, at most the largest signed 64-bit value.
    [[nodiscard]] static std::int64_t wall_ms_at(std::chrono::system_clock::time_point time);

  private:
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace zarvo_wallet_core
