/*
 * Checks what WalletCore::snapshot shows and how it writes it as JSON. The cases cover the exact
 * bytes for a fresh store and how the lock and the session react as the hand-set clock moves. They
 * also show that backup_required depends on the key file, and that journal operations appear only
 * with a session and outside private token mode. legacy_pending is checked as well. Every core is
 * opened over a store in a fresh directory, and its address, signer, session, journal and Zarvo
 * state are set through the probe before the snapshot is taken.
 */
#include "wallet-core/snapshot.hpp"
#include "sample_values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core_probe.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"
#include "zarvo_testing/files.hpp"

namespace zarvo_wallet_core {
namespace {

using Probe = WalletCoreProbe;

constexpr const char* OWNER = "0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a";
constexpr std::string_view TOKEN = samples::SESSION_TOKEN;
// A session expiry that is never reached. The idle row passes FOREVER / 2 because start + FOREVER
// would overflow the signed 64-bit range once start is above zero.
constexpr std::int64_t FOREVER = std::numeric_limits<std::int64_t>::max();

/// A journal record that only needs an operation id and a status (nothing here verifies it).
Record record(char tag, LocalStatus status) {
    Record out;
    std::get<wire::NativeBody>(out.submission).operation_id =
        std::string("6f1c1f5e-8b1a-4c8e-9d2e-0a4b3c2d1e0") + tag;
    out.status = status;
    return out;
}

// Keeps the snapshot's order, so comparisons also check ordering.
std::vector<std::string> operation_ids(const Snapshot& snapshot) {
    std::vector<std::string> out;
    for (const OperationView& view : snapshot.operations) out.push_back(view.operation_id);
    return out;
}

/// Cores over a store opened in a fresh directory, driven by a hand-set clock.
class SnapshotTest : public zarvo_testing::TempDirTest {
  protected:
    WalletCore open_store() {
        auto core = WalletCore::open(m_dir / "store", m_clock);
        EXPECT_TRUE(core) << core.error();
        return std::move(*core);
    }

    // The default expiry FOREVER keeps the session alive however far a test moves the clock.
    WalletCore signed_in_core(std::int64_t session_expires_ms = FOREVER) {
        auto core = open_store();
        Probe::set_address(core, OWNER);
        Probe::install_signer(core, test_signer());
        Probe::set_session(core, TOKEN, session_expires_ms);
        return core;
    }

    std::shared_ptr<TestClock> m_clock = std::make_shared<TestClock>();
};

// Compares the compact text, so key order, nulls, string chain id and empty arrays are all fixed
// byte for byte.
TEST_F(SnapshotTest, FreshStoreShowsExactBytes) {
    auto core = open_store();
    EXPECT_EQ(compact(to_json(core.snapshot())),
              R"({"hasWallet":false,"backupRequired":false,"address":null,"locked":true,)"
              R"("authenticated":false,"sessionExpiresAt":null,)"
              R"("network":{"chainId":"263031","name":"Zarvo","nativeSymbol":"Z",)"
              R"("nativeDecimals":4},"profile":null,"balances":null,"operations":[],)"
              R"("storageBlocked":false,"zarvo":{"enabled":true,"ready":false,"balance":null,)"
              R"("operations":[],"legacyPending":false}})");
}

TEST_F(SnapshotTest, IdleWalletShowsLockedAndExpiredSessionSignedOut) {
    struct Case {
        const char* why;
        std::int64_t session_in_ms;
        std::int64_t advance_ms;
        bool locked;
        bool authenticated;
    };
    // An expiry is exclusive: 999 ms into a 1,000 ms session it is alive, at 1,000 ms it is gone.
    // 300,000 idle ms lock the wallet, and a locked wallet also reads as signed out.
    const Case cases[] = {
        {"session alive", 1'000, 999, false, true},
        {"session expired", 1'000, 1'000, false, false},
        {"idle for 300,000 ms on the wall clock", FOREVER / 2, 300'000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::int64_t start = m_clock->wall;
        auto core = signed_in_core(start + c.session_in_ms);
        m_clock->wall += c.advance_ms;
        const Snapshot shown = core.snapshot();
        EXPECT_EQ(shown.locked, c.locked);
        EXPECT_EQ(shown.authenticated, c.authenticated);
        // The expiry is shown only while authenticated; otherwise it is null.
        EXPECT_EQ(shown.session_expires_at,
                  c.authenticated ? std::optional(start + c.session_in_ms) : std::nullopt);
        m_clock->wall = start;
    }
}

TEST_F(SnapshotTest, BackupRequiredNeedsAKeyFileWithoutBackup) {
    {
        // No key file: never required, whatever the flag in memory says.
        auto core = open_store();
        Probe::set_address(core, OWNER);
        ASSERT_TRUE(Probe::save_metadata(core, false));
        EXPECT_FALSE(core.snapshot().backup_required);
    }
    // An owner-only wallet.json in the store makes has_wallet true. A fresh core over it starts
    // locked and needs a backup until the flag is saved true.
    zarvo_testing::plant_file(m_dir / "store" / "wallet.json", "{}", 0600);
    auto core = open_store();
    Snapshot shown = core.snapshot();
    EXPECT_TRUE(shown.has_wallet);
    EXPECT_TRUE(shown.backup_required);
    EXPECT_TRUE(shown.locked);
    ASSERT_TRUE(Probe::save_metadata(core, true));
    EXPECT_FALSE(core.snapshot().backup_required);
}

TEST_F(SnapshotTest, JournalOperationsNeedASessionAndNoPrivateTokenMode) {
    auto core = signed_in_core();
    auto& records = Probe::records(core);
    for (const char tag : {'1', '2', '3'}) records.push_back(record(tag, LocalStatus::Confirmed));
    const auto token = Probe::zarvo(core).token;
    const std::vector<std::string> journal_order = {
        records[0].operation_id(), records[1].operation_id(), records[2].operation_id()};

    // Clearing the Zarvo token leaves private token mode: the journal shows in order, each entry
    // equal to its record's view, next to network().
    Probe::zarvo(core).token.reset();
    Snapshot shown = core.snapshot();
    EXPECT_EQ(operation_ids(shown), journal_order);
    EXPECT_EQ(shown.operations[0], records[0].view());
    EXPECT_EQ(shown.network, network());
    EXPECT_FALSE(shown.zarvo.enabled);

    Probe::zarvo(core).token = token;
    shown = core.snapshot();
    // With the Zarvo token set, the journal is hidden and the network is the fixed Zarvo one.
    EXPECT_TRUE(shown.operations.empty());
    EXPECT_EQ(shown.network, (wire::Network{"263031", "Zarvo", "Z", 4}));

    Probe::zarvo(core).token.reset();
    // Outside private token mode but without access, the journal is hidden again.
    Probe::clear_access(core);
    EXPECT_TRUE(core.snapshot().operations.empty());
}

TEST_F(SnapshotTest, LeavingPrivateTokenModeShowsTheNetworkAndTheJournal) {
    auto core = signed_in_core();
    Probe::records(core).push_back(record('1', LocalStatus::Confirmed));
    ASSERT_TRUE(core.snapshot().zarvo.enabled);

    // Leaving private token mode through the public call has the same effect as clearing the token
    // through the probe.
    core.leave_private_token_mode();
    const Snapshot shown = core.snapshot();
    EXPECT_FALSE(shown.zarvo.enabled);
    EXPECT_EQ(shown.network, network());
    EXPECT_EQ(operation_ids(shown), std::vector{Probe::records(core)[0].operation_id()});
}

TEST_F(SnapshotTest, LegacyPendingCountsOpenJournalRecordsWhateverTheAccess) {
    struct Case {
        const char* why;
        std::vector<LocalStatus> statuses;
        bool legacy_pending;
    };
    // legacy_pending is true exactly when some record is still open (Unknown or Saved); Confirmed
    // and Failed count as final.
    const Case cases[] = {
        {"no record", {}, false},
        {"all final", {LocalStatus::Confirmed, LocalStatus::Failed}, false},
        {"one unknown", {LocalStatus::Confirmed, LocalStatus::Unknown}, true},
        {"one saved", {LocalStatus::Saved}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto core = signed_in_core();
        // Pre-increment makes the first tag '1', so ids match those made elsewhere in this file.
        char tag = '0';
        for (const LocalStatus status : c.statuses) {
            Probe::records(core).push_back(record(++tag, status));
        }
        EXPECT_EQ(core.snapshot().zarvo.legacy_pending, c.legacy_pending);
        // Locking hides access but does not change legacy_pending.
        core.lock();
        EXPECT_EQ(core.snapshot().zarvo.legacy_pending, c.legacy_pending);
    }
}

// Builds the expected text from each part's own to_json, so this checks only the snapshot's key
// order and its own scalar fields.
TEST(SnapshotJson, WritesEveryKeyInOrderWithItsRecordsForm) {
    const wire::Profile profile{network(), wire::Wallet{OWNER, "org-1", "Main"}, std::nullopt, {}};
    const wire::Balances balances{wire::Balance{"5"}, {}};
    const OperationView operation = record('1', LocalStatus::Unknown).view();
    const zarvo::ZarvoView zarvo{true, true, "42", {}, true};
    const Snapshot snapshot{true,      false,   OWNER,    false,       true, 1'700'000'000'000,
                            network(), profile, balances, {operation}, true, zarvo};
    EXPECT_EQ(compact(to_json(snapshot)),
              std::string(R"({"hasWallet":true,"backupRequired":false,"address":")") + OWNER +
                  R"(","locked":false,"authenticated":true,"sessionExpiresAt":1700000000000,)" +
                  R"("network":)" + compact(to_json(network())) + R"(,"profile":)" +
                  compact(to_json(profile)) + R"(,"balances":)" + compact(to_json(balances)) +
                  R"(,"operations":[)" + compact(to_json(operation)) +
                  R"(],"storageBlocked":true,"zarvo":)" + compact(to_json(zarvo)) + "}");
}

}  // namespace
}  // namespace zarvo_wallet_core
