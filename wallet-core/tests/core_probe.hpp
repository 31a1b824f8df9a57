/*
 * Test helpers for driving a WalletCore directly. TestClock returns whatever its two public fields
 * hold, so a test moves wall or monotonic time by assigning them between calls. WalletCoreProbe is
 * a set of static functions that read and overwrite the core's private members and call its
 * private operations, so a test can seed an address, session, records or generation and then call
 * persist or save_metadata without going through sign-in. A typical test builds a locked core with
 * make, sets state through the setters, runs an operation, and checks results through the matching
 * getters. test_signer supplies the same signer on every call.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "local-signer/unlocked_signer.hpp"
#include "wallet-core/clock.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core {

/// A clock the test sets by hand. Not thread-safe; tests drive it from one thread.
class TestClock final : public Clock {
  public:
    // Only these two overrides are read by the core, so tests change time by writing the fields
    // below.
    std::int64_t wall_ms() const override { return wall; }
    std::chrono::nanoseconds elapsed() const override { return mono; }

    // A Unix time in milliseconds; the monotonic reading starts at 1000 seconds, not zero.
    std::int64_t wall = 1'700'000'000'000;
    std::chrono::nanoseconds mono{std::chrono::seconds(1000)};
};

/// Test access to a core's private members and its inner operations.
class WalletCoreProbe {
  public:
    /// A locked core over a store opened at `dir` (which must not be open elsewhere).
    static WalletCore make(const std::filesystem::path& dir, std::shared_ptr<const Clock> clock,
                           std::string instance) {
        auto storage = storage::Storage::open(dir);
        EXPECT_TRUE(storage) << storage.error();
        // The core takes the opened storage, the clock and the instance name; no signer is
        // installed, so it starts locked.
        return WalletCore(std::move(*storage), std::move(clock), std::move(instance));
    }

    // The signer is moved in; unlocked() afterwards reports only whether m_signer holds a value.
    static void install_signer(WalletCore& core, zarvo_local_signer::UnlockedSigner signer) {
        core.install_signer(std::move(signer));
    }
    static void clear_access(WalletCore& core) { core.clear_access(); }
    static AuthRequest request(const WalletCore& core, Purpose purpose) {
        return core.request(std::move(purpose));
    }

    static void set_address(WalletCore& core, std::optional<std::string> address) {
        core.m_address = std::move(address);
    }
    // The token is wrapped in base::Secret together with its expiry in milliseconds; signed_in
    // checks only that a session is present, not whether it has expired.
    static void set_session(WalletCore& core, std::string_view token, std::int64_t expires_ms) {
        core.m_session = Session{base::Secret(token), expires_ms};
    }
    static void set_generation(WalletCore& core, std::uint64_t generation) {
        core.m_generation = generation;
    }
    // A mutable reference, so a test can insert operation ids or check that an operation emptied
    // the set.
    static std::unordered_set<std::string>& in_flight(WalletCore& core) { return core.m_in_flight; }

    static base::Status persist(WalletCore& core) { return core.persist(); }
    static base::Status save_metadata(WalletCore& core, bool backup_saved) {
        return core.save_metadata(backup_saved);
    }
    // A mutable reference: tests replace the whole record list before persist and compare it
    // afterwards.
    static std::vector<Record>& records(WalletCore& core) { return core.m_records; }
    static const std::optional<wire::Balances>& balances(const WalletCore& core) {
        return core.m_balances;
    }
    static bool backup_saved(const WalletCore& core) { return core.m_backup_saved; }
    static bool storage_blocked(const WalletCore& core) { return core.m_storage_blocked; }

    static base::Status save_zarvo_journal(WalletCore& core) { return core.save_zarvo_journal(); }
    static zarvo::StateZ& zarvo(WalletCore& core) { return core.m_zarvo; }
    static bool has_wallet(const WalletCore& core) { return core.m_has_wallet; }
    static const std::string& instance(const WalletCore& core) { return core.m_instance; }

    static bool unlocked(const WalletCore& core) { return core.m_signer.has_value(); }
    static bool signed_in(const WalletCore& core) { return core.m_session.has_value(); }
    static const std::optional<std::string>& address(const WalletCore& core) {
        return core.m_address;
    }
    static std::uint64_t generation(const WalletCore& core) { return core.m_generation; }
    static std::chrono::nanoseconds last_activity(const WalletCore& core) {
        return core.m_last_activity;
    }
    static std::int64_t last_activity_wall(const WalletCore& core) {
        return core.m_last_activity_wall;
    }
};

/// A signer for a fixed valid key.
inline zarvo_local_signer::UnlockedSigner test_signer() {
    // Every byte set to 0x11 gives a fixed scalar, so each call yields a signer with the same
    // address.
    std::array<std::uint8_t, 32> scalar{};
    scalar.fill(0x11);
    auto signer = zarvo_local_signer::UnlockedSigner::from_scalar(scalar);
    EXPECT_TRUE(signer) << signer.error();
    return std::move(*signer);
}

}  // namespace zarvo_wallet_core
