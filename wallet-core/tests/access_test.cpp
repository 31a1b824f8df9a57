/*
 * Tests how the wallet core gates access: the idle lock driven by two clocks, session expiry,
 * request tickets and the generation counter. Each test builds cores over one temporary store with
 * the probe and moves a shared hand-set clock by hand, then reads the core's state through probe
 * accessors. Tickets prove stale when the instance, generation or address differs, and the
 * generation rises on each lock and access clear and ends the process rather than wrap.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "core_probe.hpp"
#include "sample_values.hpp"
#include "wallet-core/journal.hpp"
#include "wallet-core/wallet_core.hpp"
#include "zarvo_testing/files.hpp"

namespace zarvo_wallet_core {
namespace {

using namespace std::chrono_literals;
using Probe = WalletCoreProbe;

constexpr std::int64_t T = 1'700'000'000'000;
// MAX and MIN drive the saturation cases; MAX as a session expiry also means the session never
// ends.
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
constexpr const char* INSTANCE = "6f1c1f5e-8b1a-4c8e-9d2e-0a4b3c2d1e0f";
constexpr const char* OTHER_INSTANCE = "0b7d4a2e-3f6c-4e1a-8b9d-5c2e1f0a3b4d";
constexpr const char* ADDRESS = "0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a";
constexpr std::string_view TOKEN = samples::SESSION_TOKEN;

/// Cores over one store in a fresh directory, driven by a hand-set clock. Only one core may be
/// alive at a time, as the store is locked.
class AccessTest : public zarvo_testing::TempDirTest {
  protected:
    /// A locked core with no address.
    WalletCore locked_core(const char* instance = INSTANCE) {
        return Probe::make(m_dir / "store", m_clock, instance);
    }

    /// An unlocked, signed-in core whose session never ends by itself.
    WalletCore signed_in_core(const char* instance = INSTANCE) {
        auto core = locked_core(instance);
        Probe::set_address(core, ADDRESS);
        Probe::install_signer(core, test_signer());
        Probe::set_session(core, TOKEN, MAX);
        return core;
    }

    // Shared with every core, so changing its fields moves the time each core sees.
    std::shared_ptr<TestClock> m_clock = std::make_shared<TestClock>();
};

// A core locks once either 300 s of monotonic time or 300,000 ms of wall time have passed since
// unlock. A backward step on one clock neither locks nor stops the other clock from locking. The
// wall difference saturates: MIN to MAX overflows upward and locks, while MAX to MIN saturates
// downward and does not.
TEST_F(AccessTest, IdleLockTakesEitherClock) {
    struct Case {
        const char* why;
        std::int64_t wall_at_unlock;
        std::int64_t wall_now;
        std::chrono::nanoseconds mono_passed;
        bool locks;
    };
    const Case cases[] = {
        {"both clocks just short", T, T + 299'999, 299s, false},
        {"monotonic 300 s", T, T, 300s, true},
        {"monotonic a nanosecond short of 300 s", T, T, 300s - 1ns, false},
        {"wall 300,000 ms, monotonic stood still", T, T + 300'000, 0s, true},
        {"wall 299,999 ms, monotonic stood still", T, T + 299'999, 0s, false},
        {"wall an hour back, monotonic 10 s on", T, T - 3'600'000, 10s, false},
        {"wall an hour back, monotonic 300 s on", T, T - 3'600'000, 300s, true},
        {"monotonic before the stamp, wall short", T, T + 299'999, -10s, false},
        {"monotonic before the stamp, wall 300,000 ms", T, T + 300'000, -10s, true},
        {"wall difference saturates upwards", MIN, MAX, 0s, true},
        {"wall difference saturates downwards", MAX, MIN, 0s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        m_clock->wall = c.wall_at_unlock;
        // Starting at 1000 s lets the monotonic clock step backwards without going negative.
        m_clock->mono = 1000s;
        auto core = signed_in_core();
        const auto generation = Probe::generation(core);
        m_clock->wall = c.wall_now;
        m_clock->mono = 1000s + c.mono_passed;
        core.tick();
        EXPECT_EQ(Probe::unlocked(core), !c.locks);
        EXPECT_EQ(Probe::signed_in(core), !c.locks);
        // A lock raises the generation by exactly one; staying unlocked leaves it unchanged.
        EXPECT_EQ(Probe::generation(core), generation + (c.locks ? 1 : 0));
        EXPECT_EQ(core.activity().has_value(), !c.locks);
    }
}

// The core is unlocked without a session, and activity still restamps both clocks. 299 s after the
// stamp the core stays unlocked; one more second reaches 300 s and locks it.
TEST_F(AccessTest, ActivityRestartsTheIdleTime) {
    auto core = locked_core();
    Probe::install_signer(core, test_signer());
    m_clock->mono += 299s;
    m_clock->wall += 299'999;
    ASSERT_TRUE(core.activity());
    EXPECT_EQ(Probe::last_activity(core), m_clock->mono);
    EXPECT_EQ(Probe::last_activity_wall(core), m_clock->wall);
    m_clock->mono += 299s;
    m_clock->wall += 299'999;
    core.tick();
    EXPECT_TRUE(Probe::unlocked(core));
    m_clock->mono += 1s;
    core.tick();
    EXPECT_FALSE(Probe::unlocked(core));
}

TEST_F(AccessTest, ActivityOnALockedCoreStampsNothing) {
    auto core = locked_core();
    EXPECT_EQ(core.activity(), std::unexpected("LOCKED"));
    EXPECT_EQ(Probe::last_activity(core), 0ns);
    EXPECT_EQ(Probe::last_activity_wall(core), 0);
}

// A session ends once the wall clock reaches its expiry: 1 ms ahead keeps it, while 0 and -1 end
// it and raise the generation by one.
TEST_F(AccessTest, SessionEndsWhenTheWallClockReachesItsExpiry) {
    struct Case {
        std::int64_t expires_in_ms;
        bool kept;
    };
    const Case cases[] = {{1, true}, {0, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expires_in_ms);
        auto core = signed_in_core();
        Probe::set_session(core, TOKEN, m_clock->wall + c.expires_in_ms);
        const auto generation = Probe::generation(core);
        if (c.kept) {
            EXPECT_TRUE(core.require_auth());
            EXPECT_EQ(Probe::generation(core), generation);
        } else {
            EXPECT_EQ(core.require_auth(), std::unexpected("LOGIN_REQUIRED"));
            EXPECT_EQ(Probe::generation(core), generation + 1);
        }
        // Expiry never locks: the user only signs in again.
        EXPECT_TRUE(Probe::unlocked(core));
    }
}

TEST_F(AccessTest, RequireAuthNeedsAnUnlockedSignedInWallet) {
    auto core = signed_in_core();
    EXPECT_TRUE(core.require_auth());
    Probe::clear_access(core);
    EXPECT_EQ(core.require_auth(), std::unexpected("LOGIN_REQUIRED"));
    core.lock();
    EXPECT_EQ(core.require_auth(), std::unexpected("LOCKED"));
}

// Relocking and reinstalling bring back an unlocked, signed-in core, but its generation has moved,
// so the old ticket is stale.
TEST_F(AccessTest, TicketGoesStaleAfterLockAndUnlock) {
    auto core = signed_in_core();
    const Ticket ticket = Probe::request(core, Purpose::Zarvo{}).ticket;
    EXPECT_TRUE(core.check_ticket(ticket));
    core.lock();
    EXPECT_EQ(core.check_ticket(ticket), std::unexpected("LOCKED"));
    Probe::install_signer(core, test_signer());
    Probe::set_session(core, TOKEN, MAX);
    EXPECT_EQ(core.check_ticket(ticket), std::unexpected("STALE_TICKET"));
}

// Both cores start at the same generation, so only the instance makes the ticket stale.
TEST_F(AccessTest, TicketFromAnotherOpeningOfTheStoreIsStale) {
    const Ticket ticket = [&] {
        auto first = signed_in_core(INSTANCE);
        return Probe::request(first, Purpose::Zarvo{}).ticket;
    }();
    auto second = signed_in_core(OTHER_INSTANCE);
    ASSERT_EQ(Probe::generation(second), ticket.generation);
    EXPECT_EQ(second.check_ticket(ticket), std::unexpected("STALE_TICKET"));
}

// Instance, generation and address are compared before the session: each mismatch gives
// STALE_TICKET, and only then is LOGIN_REQUIRED considered. Addresses compare as exact text, so an
// upper-case form is stale. check_ticket ignores the purpose.
TEST_F(AccessTest, CheckTicketComparesTheAccessBeforeTheSignIn) {
    struct Case {
        const char* why;
        void (*change)(Ticket& ticket, WalletCore& core);
        base::Status expected;
    };
    const Case cases[] = {
        {"as issued", [](Ticket&, WalletCore&) {}, {}},
        {"other instance", [](Ticket& t, WalletCore&) { t.instance = OTHER_INSTANCE; },
         std::unexpected("STALE_TICKET")},
        {"older generation", [](Ticket& t, WalletCore&) { --t.generation; },
         std::unexpected("STALE_TICKET")},
        {"newer generation", [](Ticket& t, WalletCore&) { ++t.generation; },
         std::unexpected("STALE_TICKET")},
        {"address in upper case",
         [](Ticket& t, WalletCore&) { t.address = "0x19E7E376E7C213B7E7E7E46CC70A5DD086DAFF2A"; },
         std::unexpected("STALE_TICKET")},
        {"core without address and session",
         [](Ticket& t, WalletCore& core) {
             // clear_access raises the generation, so the ticket is given the new value to isolate
             // the missing address.
             Probe::set_address(core, std::nullopt);
             Probe::clear_access(core);
             t.generation = Probe::generation(core);
         },
         std::unexpected("STALE_TICKET")},
        {"session gone",
         [](Ticket& t, WalletCore& core) {
             Probe::clear_access(core);
             t.generation = Probe::generation(core);
         },
         std::unexpected("LOGIN_REQUIRED")},
        {"purpose not examined",
         [](Ticket& t, WalletCore&) { t.purpose = Purpose::Profile{7}; },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto core = signed_in_core();
        Ticket ticket = Probe::request(core, Purpose::Zarvo{}).ticket;
        c.change(ticket, core);
        EXPECT_EQ(core.check_ticket(ticket), c.expected);
    }
}

// The token stays readable after lock because the request holds its own copy.
TEST_F(AccessTest, RequestCarriesTheCurrentAccessAndItsOwnCopyOfTheToken) {
    auto core = signed_in_core();
    const auto request = Probe::request(core, Purpose::Login{"login-id"});
    EXPECT_EQ(request.ticket.instance, INSTANCE);
    EXPECT_EQ(request.ticket.address, ADDRESS);
    const auto* login = request.ticket.purpose.as<Purpose::Login>();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->login_id, "login-id");
    EXPECT_EQ(request.ticket.purpose.as<Purpose::Zarvo>(), nullptr);
    EXPECT_EQ(request.ticket.generation, Probe::generation(core));
    core.lock();
    EXPECT_EQ(request.token.text(), TOKEN);
}

// Clearing access empties the in-flight list but keeps records, the address, the unlock and the
// activity stamp.
TEST_F(AccessTest, ClearAccessDropsSignedInStateAndRaisesTheGenerationByOne) {
    auto core = signed_in_core();
    Probe::in_flight(core) = {"op-1", "op-2"};
    Probe::records(core).emplace_back().status = LocalStatus::Submitted;
    const auto records = Probe::records(core);
    const auto generation = Probe::generation(core);
    const auto stamp = Probe::last_activity(core);
    Probe::clear_access(core);
    EXPECT_EQ(Probe::records(core), records);
    EXPECT_EQ(Probe::generation(core), generation + 1);
    EXPECT_FALSE(Probe::signed_in(core));
    EXPECT_TRUE(Probe::in_flight(core).empty());
    EXPECT_TRUE(Probe::unlocked(core));
    EXPECT_EQ(Probe::address(core), ADDRESS);
    EXPECT_EQ(Probe::last_activity(core), stamp);
}

// A fresh core's generation is 0, and each lock adds one even when the core is already locked.
TEST_F(AccessTest, LockingALockedCoreStillAdvancesTheGeneration) {
    auto core = locked_core();
    core.lock();
    core.lock();
    EXPECT_EQ(Probe::generation(core), 2u);
    EXPECT_FALSE(Probe::unlocked(core));
}

// Installing a signer restarts idle counting: 200 s plus 299 s have passed in all, yet the core
// stays unlocked.
TEST_F(AccessTest, InstallingASignerClearsAccessAndCountsIdlenessFromThen) {
    auto core = signed_in_core();
    const auto generation = Probe::generation(core);
    m_clock->mono += 200s;
    m_clock->wall += 200'000;
    Probe::install_signer(core, test_signer());
    EXPECT_EQ(Probe::generation(core), generation + 1);
    EXPECT_FALSE(Probe::signed_in(core));
    m_clock->mono += 299s;
    m_clock->wall += 299'999;
    core.tick();
    EXPECT_TRUE(Probe::unlocked(core));
}

// At the largest generation, a lock ends the process with "generation exhausted" instead of
// wrapping to 0.
TEST_F(AccessTest, GenerationNeverWraps) {
    auto core = locked_core();
    Probe::set_generation(core, std::numeric_limits<std::uint64_t>::max());
    EXPECT_DEATH(core.lock(), "generation exhausted");
}

}  // namespace
}  // namespace zarvo_wallet_core
