#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace desktop {

/// A counting semaphore whose permits are move-only values. Used with one permit for the
/// network gate of the host and for the updater's busy lock. Copies share the same permits.
/// Unlike a mutex, a permit may be given back on another thread than the one that took it.
class Semaphore {
    struct State {
        std::mutex mutex;
        std::condition_variable freed;
        std::size_t available = 0;  // guarded by mutex
    };

  public:
    /// The right to one of the semaphore's permits. Move-only; gives it back exactly once, when
    /// released or dropped.
    class Permit {
      public:
        Permit(Permit&& other) noexcept = default;
        Permit& operator=(Permit&& other) noexcept;
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }

        /// Gives the permit back now; nothing happens later.
        void release() noexcept;

      private:
        friend class Semaphore;
        explicit Permit(std::shared_ptr<State> state) noexcept : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;  // null once released or moved from
    };

    explicit Semaphore(std::size_t permits);

    /// Waits, with no time limit, until a permit is free and takes it. Thread-safe.
    [[nodiscard]] Permit acquire();

    /// Takes a free permit without waiting, or nothing when none is free. Thread-safe.
    [[nodiscard]] std::optional<Permit> try_acquire();

    /// The permits free right now; for tests, never for a decision.
    [[nodiscard]] std::size_t available() const;

  private:
    std::shared_ptr<State> m_state;
};

}  // namespace desktop
