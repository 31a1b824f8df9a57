#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/result.hpp"

namespace updater {

/// The admission word shared by the host and the updater. Wallet work counts itself in with
/// units; an update install closes the word, but only while nothing is counted in.
///
/// Values: 0 open; 1 .. 2^64 - 3 that many units held; 2^64 - 2 refused like a closed word;
/// 2^64 - 1 closed by an install. Every operation is lock-free and none waits.
class Admission {
  public:
    static constexpr std::uint64_t CLOSED = ~std::uint64_t{0};
    /// The largest value at which one more unit may still enter.
    static constexpr std::uint64_t LAST_OPEN = CLOSED - 2;

    /// A new, open word. Shared because units and the install guard each keep a reference.
    [[nodiscard]] static std::shared_ptr<Admission> make();

    /// The word as it stands; for tests and views only, never for a decision.
    [[nodiscard]] std::uint64_t load() const noexcept;

    /// Sets the word; for tests that need a value no count of units reaches in practice.
    void store_for_test(std::uint64_t value) noexcept;

  private:
    friend class Unit;
    friend class InstallGuard;
    std::atomic<std::uint64_t> m_word{0};
};

/// The right of one command or one piece of background work to use the wallet. Move-only; gives
/// its count back exactly once, when the last owner drops it.
class Unit {
  public:
    /// Counts one unit in, or "UPDATE_IN_PROGRESS" when the word is above LAST_OPEN.
    [[nodiscard]] static base::Result<Unit> enter(std::shared_ptr<Admission> word);

    Unit(Unit&& other) noexcept = default;
    Unit& operator=(Unit&& other) noexcept;
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    ~Unit();

  private:
    explicit Unit(std::shared_ptr<Admission> word) noexcept : m_word(std::move(word)) {}
    void release() noexcept;
    std::shared_ptr<Admission> m_word;  // null once released or moved from
};

/// Holds the word closed for an update install. Dropping it reopens the word (sets it to 0)
/// unless `keep` was called just before the process restarts into the new version.
class InstallGuard {
  public:
    /// Closes the word, only from 0; "UPDATE_BUSY" when any unit is held or the word is closed.
    [[nodiscard]] static base::Result<InstallGuard> close(std::shared_ptr<Admission> word);

    InstallGuard(InstallGuard&& other) noexcept = default;
    InstallGuard& operator=(InstallGuard&& other) noexcept;
    InstallGuard(const InstallGuard&) = delete;
    InstallGuard& operator=(const InstallGuard&) = delete;
    ~InstallGuard();

    /// Leaves the word closed when the guard is dropped.
    void keep() noexcept { m_keep = true; }

  private:
    explicit InstallGuard(std::shared_ptr<Admission> word) noexcept : m_word(std::move(word)) {}
    void release() noexcept;
    std::shared_ptr<Admission> m_word;  // null once released or moved from
    bool m_keep = false;
};

}  // namespace updater
