/*
 * Counts admitted units in one shared atomic word and lets an install close it to them.
 * Unit::enter raises the word by one while it is at most LAST_OPEN, and each Unit lowers it once
 * when released. InstallGuard::close succeeds only while the word is zero, setting it to CLOSED;
 * on release the guard stores zero again unless it was kept. A holder whose pointer is null
 * releases nothing.
 */
#include "updater/admission.hpp"

#include "updater/codes.hpp"

namespace updater {

std::shared_ptr<Admission> Admission::make() {
    return std::make_shared<Admission>();
}

std::uint64_t Admission::load() const noexcept {
    return m_word.load(std::memory_order_acquire);
}

void Admission::store_for_test(std::uint64_t value) noexcept {
    m_word.store(value, std::memory_order_release);
}

base::Result<Unit> Unit::enter(std::shared_ptr<Admission> word) {
    std::uint64_t value = word->m_word.load(std::memory_order_acquire);
    // On failure compare_exchange_weak reloads `value`, so each pass checks the bound against the
    // latest word. A spurious failure only repeats the loop.
    do {
        if (value > Admission::LAST_OPEN) return std::unexpected(code::IN_PROGRESS);
    } while (!word->m_word.compare_exchange_weak(value, value + 1, std::memory_order_acq_rel,
                                                 std::memory_order_acquire));
    return Unit(std::move(word));
}

Unit& Unit::operator=(Unit&& other) noexcept {
    if (this != &other) {
        // The count this Unit already holds is given back before the other's is taken, so it is
        // not lost.
        release();
        m_word = std::move(other.m_word);
    }
    return *this;
}

Unit::~Unit() {
    release();
}

void Unit::release() noexcept {
    if (!m_word) return;
    m_word->m_word.fetch_sub(1, std::memory_order_acq_rel);
    m_word.reset();
}

base::Result<InstallGuard> InstallGuard::close(std::shared_ptr<Admission> word) {
    std::uint64_t expected = 0;
    // Only zero passes: any admitted Unit, or a guard already closing, makes this BUSY.
    if (!word->m_word.compare_exchange_strong(expected, Admission::CLOSED,
                                              std::memory_order_acq_rel)) {
        return std::unexpected(code::BUSY);
    }
    return InstallGuard(std::move(word));
}

InstallGuard& InstallGuard::operator=(InstallGuard&& other) noexcept {
    if (this != &other) {
        release();
        m_word = std::move(other.m_word);
        m_keep = other.m_keep;
    }
    return *this;
}

InstallGuard::~InstallGuard() {
    release();
}

void InstallGuard::release() noexcept {
    if (!m_word) return;
    // A kept guard leaves the word as it is.
    if (!m_keep) m_word->m_word.store(0, std::memory_order_release);
    m_word.reset();
}

}  // namespace updater
