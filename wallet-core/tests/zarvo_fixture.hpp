#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend_replies.hpp"
#include "core_probe.hpp"
#include "wallet-core/wallet_core.hpp"
#include "zarvo_testing/files.hpp"

namespace zarvo_wallet_core {

/// The address of `test_signer()` and a payee.
inline constexpr std::string_view OWNER = "0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a";
inline constexpr std::string_view PAYEE = "0x1111111111111111111111111111111111111111";

/// "" for success, else the error text: table rows compare one string.
template <class T>
std::string outcome(const std::expected<T, base::Code>& result) {
    return result ? std::string() : std::string(result.error());
}

/// A pending transfer of `amount` base units to `recipient` under the id ending in `tag`.
inline zarvo::Saved saved(char tag, std::string amount = "15000",
                          std::string_view recipient = PAYEE) {
    return zarvo::Saved{backend::operation_id(tag), std::string(recipient), std::move(amount),
                        "2026-01-15T12:00:00Z", 1'768'478'580};
}

/// An outgoing operation of the owner to PAYEE under the id ending in `tag`.
inline zarvo::OperationZ sent(char tag, LocalStatus status, std::string amount = "15000") {
    return backend::operation(backend::operation_id(tag), status, zarvo::Direction::Outgoing,
                              std::string(OWNER), std::string(PAYEE), std::move(amount));
}

/// A core in private-token mode over a store opened in a fresh directory, unlocked with
/// `test_signer()` and signed in for good, driven by a hand-set clock.
class ZarvoTest : public zarvo_testing::TempDirTest {
  protected:
    using Probe = WalletCoreProbe;

    void SetUp() override {
        TempDirTest::SetUp();
        m_core.emplace(open_signed_in());
    }
    void TearDown() override {
        m_core.reset();
        TempDirTest::TearDown();
    }

    /// The store opened anew and signed in. One core at a time: the store is locked.
    WalletCore open_signed_in() {
        auto core = WalletCore::open(store(), m_clock);
        EXPECT_TRUE(core) << core.error();
        Probe::set_address(*core, std::string(OWNER));
        sign_in(*core);
        return std::move(*core);
    }

    static void sign_in(WalletCore& core) {
        Probe::install_signer(core, test_signer());
        Probe::set_session(core, backend::TOKEN, std::numeric_limits<std::int64_t>::max());
    }

    std::filesystem::path store() const { return m_dir / "store"; }
    WalletCore& core() { return *m_core; }
    zarvo::StateZ& state() { return Probe::zarvo(core()); }
    std::string pending_file() const {
        return zarvo_testing::file_text(store() / "zarvo-pending.json");
    }

    AuthRequest zarvo_request() {
        auto request = core().zarvo_request();
        EXPECT_TRUE(request) << request.error();
        return std::move(*request);
    }

    /// Hands the core a private-token snapshot made of these replies, under a new request.
    base::Status accept(const std::vector<zarvo::OperationZ>& history,
                        std::vector<zarvo::OperationZ> looked_up = {},
                        std::string_view balance = "10000") {
        return accept_bodies(backend::zarvo_profile(OWNER).dump(), backend::zarvo_balance(balance),
                             backend::zarvo_history(history), std::move(looked_up));
    }

    base::Status accept_bodies(std::string_view profile, std::string_view balance,
                               std::string_view history,
                               std::vector<zarvo::OperationZ> looked_up = {}) {
        const AuthRequest request = zarvo_request();
        return core().accept_zarvo_snapshot(request, zarvo_testing::bytes_of(profile),
                                            zarvo_testing::bytes_of(balance),
                                            zarvo_testing::bytes_of(history), std::move(looked_up));
    }

    std::shared_ptr<TestClock> m_clock = std::make_shared<TestClock>();
    std::optional<WalletCore> m_core;
};

}  // namespace zarvo_wallet_core
