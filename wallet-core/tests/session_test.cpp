/*
 * Tests the sign-in flow of WalletCore against hand-built backend replies. begin_login opens an
 * attempt and returns a LoginRequest. sign_challenge signs the backend's SIWE challenge for it,
 * and accept_session reads the session reply and signs the core in. reject_session ends a session.
 * The steps must run in that order, and each step is accepted once: a step out of turn, or on an
 * attempt that a later begin_login or a lock has ended, returns STALE_TICKET. Each test gets a
 * fresh unlocked core with the owner's address, the test signer and a saved backup. Its clock
 * moves only by hand, so expiry edges can be hit to the millisecond.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend_replies.hpp"
#include "core_probe.hpp"
#include "local-signer/siwe.hpp"
#include "wallet-core/wallet_core.hpp"
#include "zarvo_testing/files.hpp"

namespace zarvo_wallet_core {
namespace {

using Probe = WalletCoreProbe;
using zarvo_testing::bytes_of;

// Instance id given to the probe-made core; the hand-built foreign ticket below copies the core's
// instance back through the probe.
constexpr const char* INSTANCE = "6f1c1f5e-8b1a-4c8e-9d2e-0a4b3c2d1e0f";
// Lower-case owner address; the session reply must name it in exactly this form, since the
// upper-case spelling of the same address is refused.
constexpr std::string_view OWNER = "0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a";
constexpr std::string_view OTHER = "0x1111111111111111111111111111111111111111";
// Lifetime written into every challenge. Moving the clock by exactly this much ends the attempt,
// so an attempt lives only while the advance is below it.
constexpr std::int64_t CHALLENGE_LIFETIME_MS = 60'000;

/// An unlocked core whose backup was saved, over a store in a fresh directory, with a hand-set
/// clock.
class SessionTest : public zarvo_testing::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_core.emplace(Probe::make(m_dir / "store", m_clock, INSTANCE));
        Probe::set_address(core(), std::string(OWNER));
        Probe::install_signer(core(), test_signer());
        // The backup flag must be saved as true, because begin_login refuses with BACKUP_REQUIRED
        // when it is not.
        ASSERT_TRUE(Probe::save_metadata(core(), true));
    }
    // Drops the core first, so it no longer holds the store when the base class tears down the
    // directory.
    void TearDown() override {
        m_core.reset();
        TempDirTest::TearDown();
    }

    WalletCore& core() { return *m_core; }
    // Wall time in milliseconds; it changes only when a test writes m_clock->wall.
    std::int64_t now() const { return m_clock->wall; }

    std::string challenge() const {
        return backend::siwe_challenge(test_signer().address(), now(), CHALLENGE_LIFETIME_MS);
    }

    /// A sign-in attempt whose challenge has been signed.
    LoginRequest signed_attempt() {
        auto login = core().begin_login();
        EXPECT_TRUE(login) << login.error();
        const auto verify = core().sign_challenge(*login, bytes_of(challenge()));
        EXPECT_TRUE(verify) << verify.error();
        return std::move(*login);
    }

    // Accepted reply: it expires 1,800,000 ms after now and names OWNER.
    std::string good_reply() const {
        return backend::session_reply(backend::TOKEN, now() + 1'800'000, OWNER);
    }

    // Shared with the core through Probe::make, so moving the wall time here moves the core's
    // clock.
    std::shared_ptr<TestClock> m_clock = std::make_shared<TestClock>();
    std::optional<WalletCore> m_core;
};

TEST_F(SessionTest, SignInGrantsTheSessionAndEndsTheAttempt) {
    auto login = core().begin_login();
    ASSERT_TRUE(login) << login.error();
    EXPECT_EQ(login->address, OWNER);
    EXPECT_EQ(login->ticket.address, OWNER);

    const std::string body = challenge();
    const auto verify = core().sign_challenge(*login, bytes_of(body));
    ASSERT_TRUE(verify) << verify.error();
    // The same body parsed by the local signer's reader gives the expected message and the exact
    // signature the core must send.
    const auto sent = zarvo_local_signer::restricted::Challenge::from_json(body);
    ASSERT_TRUE(sent);
    EXPECT_EQ(verify->challenge_id, backend::CHALLENGE_ID);
    EXPECT_EQ(verify->message, sent->message);
    EXPECT_EQ(verify->signature, test_signer().sign_siwe(*sent, now()).value());

    ASSERT_TRUE(core().accept_session(*login, bytes_of(good_reply())));
    EXPECT_TRUE(core().require_auth());
    // The granted token is the one the core puts on requests for Purpose::Zarvo.
    EXPECT_EQ(Probe::request(core(), Purpose::Zarvo{}).token.text(), backend::TOKEN);
    const Snapshot shown = core().snapshot();
    EXPECT_TRUE(shown.authenticated);
    EXPECT_EQ(shown.session_expires_at, now() + 1'800'000);
    // The attempt is over: the same reply cannot be accepted twice.
    EXPECT_EQ(core().accept_session(*login, bytes_of(good_reply())),
              std::unexpected("STALE_TICKET"));
}

TEST_F(SessionTest, SessionReplyTable) {
    const std::string token(backend::TOKEN);
    const auto reply = [&](std::string_view t, std::int64_t in_ms,
                           std::string_view address = OWNER) {
        return backend::session_reply(t, now() + in_ms, address);
    };
    // Padding with spaces keeps valid JSON and makes the body exactly 1,048,576 bytes, the largest
    // accepted size; one more byte is refused.
    std::string exact = good_reply();
    exact.resize(1'048'576, ' ');
    const std::string upper_owner = "0x19E7E376E7C213B7E7E7E46CC70A5DD086DAFF2A";
    struct Case {
        const char* why;
        std::string body;
        std::int64_t advance_ms;
        std::string_view error;  // empty: accepted
    };
    // The expiry rows trace the window: with now as t, an expiry of t is refused, t+1,830,000 is
    // accepted and t+1,830,001 is refused. The token rows need exactly 43 URL-safe characters, so
    // padding, '+' and '/' fail.
    const Case cases[] = {
        {"43 URL-safe characters", good_reply(), 0, ""},
        {"42 characters", reply(token.substr(0, 42), 1'800'000), 0, "INVALID_SESSION"},
        {"44 characters", reply(token + "A", 1'800'000), 0, "INVALID_SESSION"},
        {"43 with padding", reply(token.substr(0, 42) + "=", 1'800'000), 0, "INVALID_SESSION"},
        {"43 with plus", reply(token.substr(0, 42) + "+", 1'800'000), 0, "INVALID_SESSION"},
        {"43 with slash", reply(token.substr(0, 42) + "/", 1'800'000), 0, "INVALID_SESSION"},
        {"address in upper case", reply(token, 1'800'000, upper_owner), 0, "INVALID_SESSION"},
        {"another address", reply(token, 1'800'000, OTHER), 0, "INVALID_SESSION"},
        {"expires now", reply(token, 0), 0, "INVALID_SESSION"},
        {"expires at now + 1,830,000 ms", reply(token, 1'830'000), 0, ""},
        {"one millisecond later", reply(token, 1'830'001), 0, "INVALID_SESSION"},
        {"expiry without time of day",
         R"({"token":")" + token + R"(","expiresAt":"2030-01-01","address":")" +
             std::string(OWNER) + R"("})",
         0, "invalid timestamp"},
        {"unknown key",
         R"({"token":")" + token + R"(","expiresAt":"2030-01-01T00:00:00Z","address":")" +
             std::string(OWNER) + R"(","x":1})",
         0, "INVALID_RESPONSE"},
        {"body of exactly 1,048,576 bytes", exact, 0, ""},
        {"one byte more", exact + " ", 0, "RESPONSE_TOO_LARGE"},
        // Whatever it holds, a reply after the challenge's expiry belongs to a dead attempt.
        {"reply once the challenge expired", good_reply(), CHALLENGE_LIFETIME_MS, "STALE_TICKET"},
        {"garbage once the challenge expired", "x", CHALLENGE_LIFETIME_MS, "STALE_TICKET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::int64_t start = now();
        // Each row starts a new attempt. begin_login also signs out, so the signed_in checks see
        // only this row's outcome.
        const LoginRequest login = signed_attempt();
        m_clock->wall += c.advance_ms;
        const auto accepted = core().accept_session(login, bytes_of(c.body));
        if (c.error.empty()) {
            EXPECT_TRUE(accepted) << accepted.error();
            EXPECT_TRUE(Probe::signed_in(core()));
        } else {
            EXPECT_EQ(accepted, std::unexpected(c.error));
            EXPECT_FALSE(Probe::signed_in(core()));
            // A refused reply leaves the attempt open for another reply while it lives.
            const bool alive = c.advance_ms < CHALLENGE_LIFETIME_MS;
            // After a refusal, the good reply is still taken while the attempt lives. In the two
            // expired rows, where the advance equals the lifetime, it gets STALE_TICKET too.
            EXPECT_EQ(core().accept_session(login, bytes_of(good_reply())).has_value(), alive);
        }
        // Restores the clock so rows don't add up their advances.
        m_clock->wall = start;
        ASSERT_TRUE(core().activity());
    }
}

TEST_F(SessionTest, ChallengeIsSignedOnceAndBeforeTheSession) {
    const auto login = core().begin_login();
    ASSERT_TRUE(login);
    // A session reply before the challenge is signed belongs to no step of the attempt yet.
    EXPECT_EQ(core().accept_session(*login, bytes_of(good_reply())),
              std::unexpected("STALE_TICKET"));
    ASSERT_TRUE(core().sign_challenge(*login, bytes_of(challenge())));
    // A second signature for the same attempt is refused even with a valid challenge.
    EXPECT_EQ(core().sign_challenge(*login, bytes_of(challenge())),
              std::unexpected("STALE_TICKET"));
}

TEST_F(SessionTest, RefusedChallengeLeavesTheAttemptUnsigned) {
    std::string too_large = challenge();
    // 1,048,577 bytes is one past the size the reply table accepts.
    too_large.resize(1'048'577, ' ');
    struct Case {
        const char* why;
        std::string body;
        std::string_view error;
    };
    const Case cases[] = {
        {"for another address",
         backend::siwe_challenge(zarvo_local_signer::Address{0x42}, now(), CHALLENGE_LIFETIME_MS),
         "invalid SIWE challenge"},
        {"issued a minute ahead",
         backend::siwe_challenge(test_signer().address(), now() + 60'000, CHALLENGE_LIFETIME_MS),
         "invalid SIWE challenge"},
        {"not a challenge", R"({"challengeId":"x"})", "INVALID_RESPONSE"},
        {"too large", too_large, "RESPONSE_TOO_LARGE"},
    };
    const auto login = core().begin_login();
    ASSERT_TRUE(login);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(core().sign_challenge(*login, bytes_of(c.body)), std::unexpected(c.error));
    }
    // None of the refusals above consumed the attempt, so the valid challenge still signs.
    EXPECT_TRUE(core().sign_challenge(*login, bytes_of(challenge())));
}

TEST_F(SessionTest, BeginLoginNeedsABackupAndSignsOut) {
    // Signs the core in first, so the test can show whether a refused begin_login leaves the
    // session alone.
    Probe::set_session(core(), backend::TOKEN, now() + 1'000'000);
    ASSERT_TRUE(Probe::save_metadata(core(), false));
    const auto generation = Probe::generation(core());
    // Without a backup, the core is left exactly as it was: still signed in and on the same
    // generation.
    EXPECT_EQ(core().begin_login(), std::unexpected("BACKUP_REQUIRED"));
    EXPECT_TRUE(Probe::signed_in(core()));
    EXPECT_EQ(Probe::generation(core()), generation);

    ASSERT_TRUE(Probe::save_metadata(core(), true));
    // With a backup, starting a login signs out and raises the access generation by one.
    ASSERT_TRUE(core().begin_login());
    EXPECT_FALSE(Probe::signed_in(core()));
    EXPECT_EQ(Probe::generation(core()), generation + 1);

    core().lock();
    EXPECT_EQ(core().begin_login(), std::unexpected("LOCKED"));
}

TEST_F(SessionTest, StaleOrForeignRequestsAreRefused) {
    const auto first = core().begin_login();
    ASSERT_TRUE(first);
    const auto second = core().begin_login();
    ASSERT_TRUE(second);
    // The second begin_login made the first attempt stale.
    EXPECT_EQ(core().sign_challenge(*first, bytes_of(challenge())),
              std::unexpected("STALE_TICKET"));

    // A request built by hand from the core's current instance, address and generation is still
    // refused with WRONG_TICKET, so matching field values do not make a ticket the core's own.
    const LoginRequest foreign{Ticket{Probe::instance(core()), std::string(OWNER), Purpose::Zarvo{},
                                      Probe::generation(core())},
                               std::string(OWNER)};
    EXPECT_EQ(core().sign_challenge(foreign, bytes_of(challenge())),
              std::unexpected("WRONG_TICKET"));

    core().lock();
    EXPECT_EQ(core().sign_challenge(*second, bytes_of(challenge())), std::unexpected("LOCKED"));
    // Reinstalling the signer unlocks the core, but the attempt stays stale: the lock ended it.
    Probe::install_signer(core(), test_signer());
    EXPECT_EQ(core().sign_challenge(*second, bytes_of(challenge())),
              std::unexpected("STALE_TICKET"));
}

TEST_F(SessionTest, RejectSessionEndsOnlyTheCurrentSession) {
    Probe::set_session(core(), backend::TOKEN, now() + 1'000'000);
    const AuthRequest earlier = Probe::request(core(), Purpose::Zarvo{});
    // A new session under the same access generation: the earlier request's ticket is current.
    Probe::set_session(core(), "0123456789012345678901234567890123456789012", now() + 1'000'000);
    // STALE_TICKET here shows that a request's ticket is tied to the session it was made under,
    // not only to the generation.
    EXPECT_EQ(core().reject_session(earlier), std::unexpected("STALE_TICKET"));
    EXPECT_TRUE(Probe::signed_in(core()));

    const auto generation = Probe::generation(core());
    // Rejecting the current session signs out, leaves the wallet unlocked and raises the
    // generation by one.
    ASSERT_TRUE(core().reject_session(Probe::request(core(), Purpose::Zarvo{})));
    EXPECT_FALSE(Probe::signed_in(core()));
    EXPECT_TRUE(Probe::unlocked(core()));
    EXPECT_EQ(Probe::generation(core()), generation + 1);
}

}  // namespace
}  // namespace zarvo_wallet_core
