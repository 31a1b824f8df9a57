/*
 * Counting semaphore whose permits give their slot back on release; the state is shared, so a
 * permit can outlive the semaphore.
 */
#include "desktop/semaphore.hpp"

namespace desktop {

Semaphore::Semaphore(std::size_t permits) : m_state(std::make_shared<State>()) {
    m_state->available = permits;
}

Semaphore::Permit Semaphore::acquire() {
    std::unique_lock lock(m_state->mutex);
    // Blocks until a permit is free; try_acquire instead returns nothing at once.
    m_state->freed.wait(lock, [&] { return m_state->available > 0; });
    --m_state->available;
    return Permit(m_state);
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->available == 0) return std::nullopt;
    --m_state->available;
    return Permit(m_state);
}

std::size_t Semaphore::available() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->available;
}

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        // A permit already held here is given back before this one takes over the other's.
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void Semaphore::Permit::release() noexcept {
    if (!m_state) return;
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->available;
    }
    m_state->freed.notify_one();
    // Resetting makes any later release of this permit do nothing.
    m_state.reset();
}

}  // namespace desktop
