#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.hpp"

namespace shell {

/// A channel that carries at most one value from one sender to one receiver. The sender may be
/// on any thread; dropping it without sending closes the channel, and the receiver then learns
/// that no answer will come.
template <class T>
class OneShot {
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
        bool closed = false;  // guarded by mutex; set once a value was sent or the sender dropped
    };

  public:
    class Sender {
      public:
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                close();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender() { close(); }

        /// Delivers the value; a second send, or a send after the move, does nothing.
        void send(T value) {
            if (!m_state) return;
            {
                std::lock_guard lock(m_state->mutex);
                m_state->value = std::move(value);
                m_state->closed = true;
            }
            m_state->ready.notify_all();
            m_state.reset();
        }

      private:
        friend class OneShot;
        explicit Sender(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        void close() {
            if (!m_state) return;
            {
                std::lock_guard lock(m_state->mutex);
                m_state->closed = true;
            }
            m_state->ready.notify_all();
            m_state.reset();
        }
        std::shared_ptr<State> m_state;  // null once sent, closed or moved from
    };

    class Receiver {
      public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;

        /// Blocks until the value arrives or the sender is gone; "CHANNEL_CLOSED" when no value
        /// was sent. Takes the value: a second wait returns "CHANNEL_CLOSED".
        [[nodiscard]] base::Result<T> wait() {
            std::unique_lock lock(m_state->mutex);
            m_state->ready.wait(lock, [&] { return m_state->closed; });
            if (!m_state->value) return std::unexpected(base::Code{"CHANNEL_CLOSED"});
            T out = std::move(*m_state->value);
            m_state->value.reset();
            return out;
        }

      private:
        friend class OneShot;
        explicit Receiver(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    /// A connected sender and receiver.
    [[nodiscard]] static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace shell
