/*
 * Tests access-code normalisation and the unlock, lock and sign-in commands against a local
 * backend process that uses a certificate directory owned by the suite. Each test builds hosts
 * over fresh store directories and checks the returned view and the "wallet-state" events. It also
 * checks that the admission count and network gate return to idle, and which requests the backend
 * logged. Failure cases are tables run row by row. Concurrency cases run the command in the
 * background and act while the pool job waits or while the backend holds a request.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_config.hpp"
#include "base/https.hpp"
#include "command_fixture.hpp"
#include "desktop/access_code.hpp"
#include "desktop/api.hpp"
#include "zarvo_testing/local_backend.hpp"

namespace desktop {
namespace {

using base::https::Method;
using base::json::Value;
using zarvo_testing::LocalBackend;
using zarvo_wallet_core::PASSWORD;
using zarvo_wallet_core::SESSION_TOKEN;
using zarvo_wallet_core::WalletCore;

// Blank inputs succeed with no code, a valid code of any case comes back in lower case, and every
// other input fails with one error code.
TEST(AccessCodeTest, TrimsUnicodeWhiteSpaceAndTakesExactly32HexDigits) {
    constexpr std::string_view HEX = "0123456789abcdefABCDEF0123456789";
    constexpr std::string_view LOWER = "0123456789abcdefabcdef0123456789";
    const std::string hex(HEX);
    struct Case {
        std::optional<std::string> code;
        /// The normalised code, "" for none; or the failure.
        std::string_view expected;
        bool ok;
    };
    // A mixed-case value normalises to `LOWER`. Any of these inputs fail: 31 or 33 digits, a "g",
    // an inner space, a "0x" prefix, or a surrounding character without the White_Space property.
    const Case cases[] = {
        {std::nullopt, "", true},
        {"", "", true},
        {" \t\r\n", "", true},
        {"\u3000\u00A0\u2028", "", true},
        {hex, LOWER, true},
        {"  " + hex + "\t\n", LOWER, true},
        // Ideographic space, em space, next line, narrow no-break space: all White_Space.
        {"\u3000\u2003" + hex + "\u0085\u202F", LOWER, true},
        {hex.substr(1), "INVALID_ACCESS_CODE", false},
        {hex + "0", "INVALID_ACCESS_CODE", false},
        {hex.substr(1) + "g", "INVALID_ACCESS_CODE", false},
        {hex.substr(0, 16) + " " + hex.substr(17), "INVALID_ACCESS_CODE", false},
        // Zero-width space and the Mongolian vowel separator lack the property.
        {"\u200B" + hex, "INVALID_ACCESS_CODE", false},
        {hex + "\u180E", "INVALID_ACCESS_CODE", false},
        {"0x" + hex.substr(2), "INVALID_ACCESS_CODE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.value_or("(none)"));
        const auto got = normalise_access_code(c.code);
        ASSERT_EQ(got.has_value(), c.ok);
        if (c.ok) {
            // An empty expected value means the result holds no code at all, which the next line
            // checks.
            EXPECT_EQ(got->value_or(""), c.expected);
            EXPECT_EQ(got->has_value(), !c.expected.empty());
        } else {
            EXPECT_EQ(got.error(), c.expected);
        }
    }
}

/// The access commands against the local backend, which signs users in with EIP-4361 and
/// verifies their signatures with ethers.
class AccessCommandsTest : public CommandTest {
  protected:
    static void SetUpTestSuite() {
        CommandTest::SetUpTestSuite();
        // Checked by each test: a failure here would skip the tests instead of failing them.
        s_https = base::https::global_init().has_value();
        // A server certificate of the suite's own, signed by the shared test CA, which no other
        // test program's backend rewrites for another host name while this one runs.
        std::string pattern = "/tmp/zarvo_certs.XXXXXX";
        // If the temporary directory cannot be made, the backend is never started and each test's
        // SetUp assertion fails.
        if (::mkdtemp(pattern.data()) == nullptr) return;
        s_certs = pattern;
        // Copy errors are captured but not checked; each test relies on the backend's `ok()` check
        // in SetUp.
        for (const char* name : {"ca.pem", "ca.key"}) {
            std::error_code error;
            std::filesystem::copy_file(std::filesystem::path(ZARVO_TEST_CERTS) / name,
                                       s_certs / name, error);
        }
        // The sign-in domain is the build's backend host; the test connects to localhost.
        s_backend = std::make_unique<LocalBackend>(
            std::vector<std::string>{"--certs", s_certs.string(), "--host",
                                     std::string(base::BACKEND_HOST), "--step-ms", "0"});
    }
    static void TearDownTestSuite() {
        // The backend is stopped before its certificate directory is removed.
        s_backend.reset();
        if (!s_certs.empty()) std::filesystem::remove_all(s_certs);
        CommandTest::TearDownTestSuite();
    }

    void SetUp() override {
        CommandTest::SetUp();
        ASSERT_TRUE(s_https);
        ASSERT_TRUE(s_backend && s_backend->ok());
        // The backend's challenges are dated by the real clock, and the core checks them by its
        // own.
        m_clock->wall =
            zarvo_wallet_core::SystemClock::wall_ms_at(std::chrono::system_clock::now());
        // Each test starts with an empty request log and an empty access-code list.
        s_backend->control(Method::post, "/control/log/clear");
        s_backend->control(Method::post, "/control/access-codes", {{"codes", Value::array()}});
    }

    static std::shared_ptr<Api> api() {
        // Each call builds a new client for the backend's origin that trusts the test CA.
        auto made = Api::create({s_backend->origin(),
                                 LocalBackend::ca_pem(),
                                 {std::chrono::seconds(10), std::chrono::seconds(60)}});
        EXPECT_TRUE(made) << made.error();
        return std::make_shared<Api>(std::move(*made));
    }

    /// A host with a backend client over a store of the suite's key file.
    Host& host_with(Wallet wallet, bool backup_saved = true, const std::string& name = "store") {
        return make_host(core_in(name, wallet, backup_saved), api());
    }

    /// The requests the backend received, as "METHOD path".
    static std::vector<std::string> requests() {
        std::vector<std::string> out;
        for (const Value& request : s_backend->requests()) {
            out.push_back(request["method"].get<std::string>() + " " +
                          request["path"].get<std::string>());
        }
        return out;
    }

    /// A header of a logged request, or "".
    static std::string header(const Value& request, std::string_view name) {
        // Headers are logged as name/value pairs, and the first pair with exactly this name wins.
        for (const Value& pair : request["headers"]) {
            if (pair[0].get<std::string>() == name) return pair[1].get<std::string>();
        }
        return "";
    }

    /// Scripts the next reply of a path (see testing/backend/control.mjs).
    static void script(Value behaviour) { s_backend->next(std::move(behaviour)); }
    static void control(std::string_view path, Value body) {
        EXPECT_TRUE(s_backend->control(Method::post, path, body).is_object()) << path;
    }

    static inline bool s_https = false;
    static inline std::filesystem::path s_certs;
    static inline std::unique_ptr<LocalBackend> s_backend;
};

TEST_F(AccessCommandsTest, UnlockAnswersBelowItsEventAndEndsASessionLocallyOnly) {
    const Wallet starts[] = {Wallet::Locked, Wallet::SignedIn};
    int row = 0;
    for (const Wallet start : starts) {
        SCOPED_TRACE(start == Wallet::Locked ? "locked" : "signed in");
        // Each row opens its own store directory, so the two starting states share no files.
        Host& host = host_with(start, false, "row" + std::to_string(row++));
        const std::size_t events_before = m_platform->events().size();
        const auto view = commands::wallet_unlock(inline_app(), unit(), password());
        ASSERT_TRUE(view) << view.error();
        EXPECT_FALSE(view->wallet.locked);
        EXPECT_FALSE(view->wallet.authenticated);
        const auto events = wallet_events();
        // Exactly one event comes from the unlock, and its revision is above the answer's, so the
        // answer is not the newest state.
        ASSERT_EQ(events.size() - events_before, 1u);
        EXPECT_GT(revision_of(events.back()), view->revision);
        EXPECT_FALSE(events.back()["wallet"]["locked"].get<bool>());
        // An admission count of zero means every unit the unlock took was released.
        EXPECT_EQ(host.admission()->load(), 0u);
        // The session ended here; the backend is not told.
        EXPECT_EQ(m_tasks->held(), 0u);
        EXPECT_TRUE(requests().empty());
    }
}

TEST_F(AccessCommandsTest, UnlockFailures) {
    enum class Start { KeyFile, NoKeyFile, Garbage, OtherAddress, Poisoned };
    /// What happens while the decryption waits in the pool.
    enum class During { Nothing, Drop, Lock, Poison };
    struct Case {
        const char* name;
        Start start;
        std::string_view password;
        During during;
        std::string_view code;
        /// "wallet-state" events of the unlock itself.
        std::size_t events;
    };
    // Rows that fail before decrypting send no event. Rows that fail after decrypting send one
    // event, except where the mutex became poisoned.
    const Case cases[] = {
        {"poisoned", Start::Poisoned, PASSWORD, During::Nothing, "CORE_UNAVAILABLE", 0},
        {"no key file", Start::NoKeyFile, PASSWORD, During::Nothing, "cannot open regular file", 0},
        {"task dropped", Start::KeyFile, PASSWORD, During::Drop, "NATIVE_TASK_FAILED", 0},
        {"locked during the decryption", Start::KeyFile, PASSWORD, During::Lock, "STALE_ACTION", 1},
        // The event is due, but nothing is sent while the mutex is poisoned.
        {"poisoned during the decryption", Start::KeyFile, PASSWORD, During::Poison,
         "CORE_UNAVAILABLE", 0},
        {"wrong password", Start::KeyFile, "wrong horse battery staple", During::Nothing,
         "invalid keystore or password", 1},
        {"11-byte password", Start::KeyFile, "elevenbytes", During::Nothing,
         "password must contain 12..1024 bytes", 1},
        {"damaged key file", Start::Garbage, PASSWORD, During::Nothing,
         "invalid or unsupported Web3 v3 keystore", 1},
        {"another wallet's key", Start::OtherAddress, PASSWORD, During::Nothing,
         "WALLET_ADDRESS_MISMATCH", 1},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "row" + std::to_string(row++);
        // These rows plant their own key file and metadata. The other-address row pairs the
        // suite's real key with the payee's address, so decryption succeeds but the address check
        // fails.
        if (c.start == Start::Garbage || c.start == Start::OtherAddress) {
            const auto dir = store_dir(name);
            zarvo_testing::plant_file(dir / "wallet.json",
                                      c.start == Start::Garbage ? R"({"version":3})" : key_text(),
                                      0600);
            const std::string_view owner =
                c.start == Start::OtherAddress ? zarvo_testing::PAYEE : std::string_view(s_owner);
            zarvo_testing::plant_file(dir / "metadata.json", metadata_text(owner, false), 0600);
        }
        Host& host =
            c.start == Start::Garbage || c.start == Start::OtherAddress
                ? make_host(zarvo_testing::must(WalletCore::open(store_dir(name), m_clock)), api())
                : host_with(c.start == Start::NoKeyFile ? Wallet::None : Wallet::Locked, false,
                            name);
        if (c.start == Start::Poisoned) poison();
        const std::size_t events_before = m_platform->events().size();
        auto pending = in_background(
            [&] { return commands::wallet_unlock(app(), unit(), base::Secret(c.password)); });
        // Only rows that reach decryption queue a pool job; a poisoned or missing store fails
        // before that.
        const bool decrypts = c.start != Start::Poisoned && c.start != Start::NoKeyFile;
        std::size_t lock_events = 0;
        if (decrypts) {
            // Waits until the decryption job is queued, so the action below happens while it
            // waits.
            m_pool->wait_for(1);
            // The command's unit and the decryption's.
            EXPECT_EQ(host.admission()->load(), 2u);
            switch (c.during) {
                case During::Nothing:
                    break;
                case During::Drop:
                    m_pool->drop_all();
                    break;
                case During::Lock:
                    // The lock's own event is counted apart from the unlock's.
                    ASSERT_TRUE(commands::wallet_lock(app(), unit()));
                    lock_events = 1;
                    break;
                case During::Poison:
                    poison();
                    break;
            }
            // Runs the decryption job, or none if it was dropped, which lets the pending unlock
            // finish.
            m_pool->run_one();
        }
        const auto got = pending.get();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.code);
        EXPECT_EQ(m_platform->events().size() - events_before, c.events + lock_events);
        // Whatever the failure, every unit the unlock took is released.
        EXPECT_EQ(host.admission()->load(), 0u);
        const bool poisoned = c.start == Start::Poisoned || c.during == During::Poison;
        // Poisoned rows skip the probe, since reading the core needs the mutex.
        if (!poisoned) {
            // Locked, the derived key dropped.
            EXPECT_FALSE(with_core([](auto& core) { return Probe::unlocked(core); }));
        }
    }
}

TEST_F(AccessCommandsTest, LockAnswersTheViewItSendsAndEndsTheSessionInTheBackground) {
    enum class Start { SignedIn, Unlocked, Locked, Poisoned };
    struct Case {
        const char* name;
        Start start;
        /// The backend answers the sign-out with an error, which nobody sees.
        bool logout_fails;
        bool logout;
        std::string_view code;
    };
    const Case cases[] = {
        {"signed in", Start::SignedIn, false, true, ""},
        {"signed in, sign-out refused", Start::SignedIn, true, true, ""},
        {"unlocked, not signed in", Start::Unlocked, false, false, ""},
        {"locked", Start::Locked, false, false, ""},
        {"poisoned", Start::Poisoned, false, false, "CORE_UNAVAILABLE"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_backend->control(Method::post, "/control/log/clear");
        // The poisoned row starts from a locked wallet and is poisoned afterwards.
        const Wallet wallet = c.start == Start::SignedIn   ? Wallet::SignedIn
                              : c.start == Start::Unlocked ? Wallet::Unlocked
                                                           : Wallet::Locked;
        Host& host = host_with(wallet, true, "row" + std::to_string(row++));
        if (c.start == Start::Poisoned) poison();
        // Scripts a server error for the next sign-out, which the lock's answer must not reflect.
        if (c.logout_fails) {
            script({{"method", "POST"},
                    {"path", "/v1/auth/logout"},
                    {"status", 500},
                    {"body", R"({"error":{"code":"INTERNAL"}})"}});
        }
        const std::size_t events_before = m_platform->events().size();
        const auto view = commands::wallet_lock(app(), unit());
        // Raised whatever happens next.
        EXPECT_EQ(host.epoch(), 1u);
        // A poisoned row answers with the code, sends no event and holds no unit.
        if (!c.code.empty()) {
            ASSERT_FALSE(view);
            EXPECT_EQ(view.error(), c.code);
            EXPECT_EQ(m_platform->events().size(), events_before);
            EXPECT_EQ(host.admission()->load(), 0u);
            continue;
        }
        ASSERT_TRUE(view) << view.error();
        EXPECT_TRUE(view->wallet.locked);
        EXPECT_FALSE(view->wallet.authenticated);
        // The event carries the answer itself, revision included.
        const auto events = m_platform->events();
        ASSERT_EQ(events.size() - events_before, 1u);
        // The event payload must equal the JSON text of the returned view, byte for byte.
        EXPECT_EQ(events.back().payload, json_text(*view));
        // Answered before the backend hears of it; the unit moved into the sign-out.
        EXPECT_TRUE(requests().empty());
        // Only a signed-in wallet leaves a posted sign-out task, which holds one admission unit
        // until it runs.
        EXPECT_EQ(m_tasks->held(), c.logout ? 1u : 0u);
        EXPECT_EQ(host.admission()->load(), c.logout ? 1u : 0u);
        // Running the task sends the sign-out and releases its unit.
        m_tasks->run_all();
        EXPECT_EQ(host.admission()->load(), 0u);
        const Value log = s_backend->requests();
        ASSERT_EQ(log.size(), c.logout ? 1u : 0u);
        if (c.logout) {
            EXPECT_EQ(requests()[0], "POST /v1/auth/logout");
            // The sign-out body is an empty JSON object, and the session token is sent as the
            // bearer.
            EXPECT_EQ(log[0]["body"], "{}");
            EXPECT_EQ(header(log[0], "authorization"), "Bearer " + std::string(SESSION_TOKEN));
        }
        // A refused sign-out adds no second event.
        EXPECT_EQ(m_platform->events().size() - events_before, 1u);
    }
}

TEST_F(AccessCommandsTest, SignInWithAnAccessCodeAnswersAboveItsEvent) {
    // A wallet the backend has never seen, so that it asks for a code.
    const auto key_file = make_key_file();
    auto signer =
        zarvo_testing::must(zarvo_local_signer::UnlockedSigner::decrypt(key_file, PASSWORD));
    const std::string address = zarvo_testing::address_of(signer);
    const auto dir = store_dir("store");
    zarvo_testing::plant_file(dir / "wallet.json", std::string(key_file.begin(), key_file.end()),
                              0600);
    zarvo_testing::plant_file(dir / "metadata.json", metadata_text(address, true), 0600);
    auto core = zarvo_testing::must(WalletCore::open(dir, m_clock));
    // Installing the decrypted signer directly leaves the wallet unlocked without an unlock
    // command.
    Probe::install_signer(core, std::move(signer));
    Host& host = make_host(std::move(core), api());
    constexpr std::string_view CODE = "00112233445566778899aabbccddeeff";
    // The backend is told to accept only this code.
    control("/control/access-codes", {{"codes", Value::array({std::string(CODE)})}});

    // With tab, ideographic space and mixed case around it, the code still matches once trimmed
    // and lowered.
    const auto view =
        commands::wallet_login(app(), unit(), " \t00112233445566778899AAbbCCDDeeff\u3000");
    ASSERT_TRUE(view) << view.error();
    EXPECT_TRUE(view->wallet.authenticated);
    EXPECT_TRUE(with_core([](auto& c) { return Probe::signed_in(c); }));
    const auto events = wallet_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0]["wallet"]["authenticated"].get<bool>());
    // Here the answer's revision is above the event's, the opposite of unlock.
    EXPECT_LT(revision_of(events[0]), view->revision);

    const Value log = s_backend->requests();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(requests()[0], "POST /v1/auth/challenge");
    // Keys in ascending order, the code in lower case.
    EXPECT_EQ(log[0]["body"], std::string(R"({"accessCode":")") + std::string(CODE) +
                                  R"(","address":")" + address + R"("})");
    EXPECT_EQ(header(log[0], "x-zarvo-wallet"), "1");
    EXPECT_EQ(requests()[1], "POST /v1/auth/verify");
    const Value verify = Value::parse(log[1]["body"].get<std::string>());
    // The verify body has exactly three keys, one of them the signature.
    EXPECT_EQ(verify.size(), 3u);
    EXPECT_TRUE(verify.contains("signature"));
    EXPECT_EQ(host.admission()->load(), 0u);
    // The gate is back to its single free slot.
    EXPECT_EQ(host.network_gate().available(), 1u);
}

TEST_F(AccessCommandsTest, SignInWithoutACodeSendsTheAddressAlone) {
    // An absent code, an empty code and a code of only white space all mean no code.
    const std::optional<std::string> codes[] = {std::nullopt, "", "   ", "\u3000\t"};
    Host& host = host_with(Wallet::SignedIn);
    for (const auto& code : codes) {
        SCOPED_TRACE(code.value_or("(none)"));
        s_backend->control(Method::post, "/control/log/clear");
        const auto view = commands::wallet_login(app(), unit(), code);
        ASSERT_TRUE(view) << view.error();
        EXPECT_TRUE(view->wallet.authenticated);
        const Value log = s_backend->requests();
        ASSERT_GE(log.size(), 2u);
        // The challenge body then holds only the address.
        EXPECT_EQ(log[0]["body"], R"({"address":")" + s_owner + R"("})");
    }
    EXPECT_EQ(host.admission()->load(), 0u);
    // No sign-out: each sign-in ends the previous session locally.
    EXPECT_EQ(m_tasks->held(), 0u);
}

TEST_F(AccessCommandsTest, SignInFailures) {
    enum class Start { SignedIn, Locked, NoBackup, Poisoned };
    /// The backend's answer, or a hold at a request while the test acts.
    enum class Backend {
        Faithful,
        ChallengeDenied,
        ChallengeNotJson,
        VerifyUnavailable,
        SessionNotJson,
        LockAtChallenge,
        PoisonAtChallenge,
        PoisonAtVerify,
    };
    struct Case {
        const char* name;
        Start start;
        std::optional<std::string> code;
        Backend backend;
        std::string_view expected;
        /// Requests that reach the backend.
        std::size_t requests;
    };
    const std::string hex = "00112233445566778899aabbccddeeff";
    // Rows refused before the network send no request. A failing challenge sends one request, and
    // a failing verify sends two.
    const Case cases[] = {
        {"locked", Start::Locked, std::nullopt, Backend::Faithful, "LOCKED", 0},
        {"no backup", Start::NoBackup, std::nullopt, Backend::Faithful, "BACKUP_REQUIRED", 0},
        {"poisoned", Start::Poisoned, std::nullopt, Backend::Faithful, "CORE_UNAVAILABLE", 0},
        {"31 digits", Start::SignedIn, hex.substr(1), Backend::Faithful, "INVALID_ACCESS_CODE", 0},
        {"33 digits", Start::SignedIn, hex + "0", Backend::Faithful, "INVALID_ACCESS_CODE", 0},
        {"not hexadecimal", Start::SignedIn, hex.substr(1) + "z", Backend::Faithful,
         "INVALID_ACCESS_CODE", 0},
        {"challenge denied", Start::SignedIn, std::nullopt, Backend::ChallengeDenied,
         "ACCESS_DENIED", 1},
        {"challenge not JSON", Start::SignedIn, std::nullopt, Backend::ChallengeNotJson,
         "INVALID_RESPONSE", 1},
        {"verify unavailable", Start::SignedIn, std::nullopt, Backend::VerifyUnavailable,
         "API_UNAVAILABLE", 2},
        {"session not readable", Start::SignedIn, std::nullopt, Backend::SessionNotJson,
         "INVALID_RESPONSE", 2},
        // A lock after the sign-in began: the core's ticket check refuses the challenge.
        {"locked while the challenge is asked", Start::SignedIn, std::nullopt,
         Backend::LockAtChallenge, "LOCKED", 1},
        {"poisoned while the challenge is asked", Start::SignedIn, std::nullopt,
         Backend::PoisonAtChallenge, "CORE_UNAVAILABLE", 1},
        {"poisoned while the session is asked", Start::SignedIn, std::nullopt,
         Backend::PoisonAtVerify, "CORE_UNAVAILABLE", 2},
    };
    // Scripts a single reply for a POST to the given path.
    const auto reply = [](std::string_view path, int status, std::string_view body) {
        script({{"method", "POST"}, {"path", path}, {"status", status}, {"body", body}});
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "row" + std::to_string(row++);
        s_backend->control(Method::post, "/control/log/clear");
        Host& host = host_with(c.start == Start::Locked ? Wallet::Locked : Wallet::SignedIn,
                               c.start != Start::NoBackup, name);
        if (c.start == Start::Poisoned) poison();
        std::optional<std::string> hold_path;
        switch (c.backend) {
            case Backend::Faithful:
                break;
            case Backend::ChallengeDenied:
                reply("/v1/auth/challenge", 403, R"({"error":{"code":"ACCESS_DENIED"}})");
                break;
            case Backend::ChallengeNotJson:
                reply("/v1/auth/challenge", 200, "challenge");
                break;
            case Backend::VerifyUnavailable:
                reply("/v1/auth/verify", 503, "");
                break;
            case Backend::SessionNotJson:
                // A 200 reply whose body is an object holding only a token is expected to fail as
                // "INVALID_RESPONSE".
                reply("/v1/auth/verify", 200, R"({"token":"x"})");
                break;
            case Backend::LockAtChallenge:
            case Backend::PoisonAtChallenge:
                hold_path = "/v1/auth/challenge";
                break;
            case Backend::PoisonAtVerify:
                hold_path = "/v1/auth/verify";
                break;
        }
        // A hold keeps the request at the backend until it is released; the row's name is used as
        // the hold name, so rows do not share a hold.
        if (hold_path) script({{"method", "POST"}, {"path", *hold_path}, {"hold", name}});
        const std::size_t events_before = m_platform->events().size();
        auto pending = in_background([&] { return commands::wallet_login(app(), unit(), c.code); });
        if (hold_path) {
            // Waits until the held request has arrived, so the lock or poison happens while the
            // command waits for that reply.
            control("/control/arrived", {{"hold", name}});
            if (c.backend == Backend::LockAtChallenge) {
                ASSERT_TRUE(commands::wallet_lock(app(), unit()));
            } else {
                poison();
            }
            control("/control/release", {{"hold", name}});
        }
        const auto got = pending.get();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.expected);
        EXPECT_EQ(s_backend->requests().size(), c.requests);
        // No event of its own; a lock in the row sends its own.
        EXPECT_EQ(m_platform->events().size() - events_before,
                  c.backend == Backend::LockAtChallenge ? 1u : 0u);
        // The gate is free again however the sign-in failed.
        EXPECT_EQ(host.network_gate().available(), 1u);
        EXPECT_EQ(host.admission()->load(), 0u);
        // Poisoned rows cannot probe the core.
        if (c.start == Start::Poisoned || c.backend == Backend::PoisonAtChallenge ||
            c.backend == Backend::PoisonAtVerify) {
            continue;
        }
        // Only a sign-in refused before it began leaves the session in place.
        EXPECT_EQ(with_core([](auto& core) { return Probe::signed_in(core); }),
                  c.start == Start::NoBackup);
    }
}

TEST_F(AccessCommandsTest, LockWhileSignInWaitsForTheGateMakesItStale) {
    Host& host = host_with(Wallet::SignedIn);
    // Holding the gate makes the sign-in wait after it has raised the epoch.
    auto busy = host.network_gate().acquire();
    auto pending =
        in_background([&] { return commands::wallet_login(app(), unit(), std::nullopt); });
    // The sign-in has raised the epoch and waits for the gate.
    wait_until([&] { return host.epoch() == 1; });
    // The lock raises the epoch again, so the sign-in, once it gets the gate, finds its request
    // stale.
    ASSERT_TRUE(commands::wallet_lock(app(), unit()));
    busy.release();
    const auto got = pending.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "STALE_ACTION");
    // Only the lock's event; the sign-in never reached the backend.
    EXPECT_EQ(m_platform->events().size(), 1u);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(host.network_gate().available(), 1u);
    // The wallet stays locked, and the stale sign-in changed nothing.
    EXPECT_TRUE(host.view()->wallet.locked);
}

}  // namespace
}  // namespace desktop
