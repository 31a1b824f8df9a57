#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "base/result.hpp"

namespace desktop {

/// A blocking mutex around a value, with a flag that is set for good when a holder ends
/// abnormally: a guard destroyed while an exception it did not see begin is unwinding the stack.
/// Once poisoned, `lock` answers "CORE_UNAVAILABLE" and the value is never reached again.
/// Hold a guard only for short synchronous steps, never across a wait (network, sleep, gate,
/// dialog, emit).
template <class T>
class StateMutex {
  public:
    template <class... Args>
    explicit StateMutex(Args&&... args) : m_value(std::forward<Args>(args)...) {}

    StateMutex(const StateMutex&) = delete;
    StateMutex& operator=(const StateMutex&) = delete;

    /// Access to the value while the mutex is held. Move-only; it must be dropped on the thread
    /// that took it.
    class Guard {
      public:
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)),
              m_lock(std::move(other.m_lock)),
              m_exceptions(other.m_exceptions) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        ~Guard() {
            if (m_owner != nullptr && std::uncaught_exceptions() > m_exceptions) {
                m_owner->m_poisoned.store(true, std::memory_order_release);
            }
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

      private:
        friend class StateMutex;
        Guard(StateMutex& owner, std::unique_lock<std::mutex> lock)
            : m_owner(&owner), m_lock(std::move(lock)), m_exceptions(std::uncaught_exceptions()) {}

        StateMutex* m_owner;  // null once moved from
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    /// Waits for the mutex and returns the guard, or "CORE_UNAVAILABLE" (mutex released again at
    /// once) when it is poisoned. Thread-safe.
    [[nodiscard]] base::Result<Guard> lock() {
        std::unique_lock<std::mutex> held(m_mutex);
        if (poisoned()) return std::unexpected(base::Code{"CORE_UNAVAILABLE"});
        return Guard(*this, std::move(held));
    }

    /// True once a holder ended abnormally; never false again afterwards.
    bool poisoned() const { return m_poisoned.load(std::memory_order_acquire); }

  private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned{false};
    T m_value;  // guarded by m_mutex
};

}  // namespace desktop
