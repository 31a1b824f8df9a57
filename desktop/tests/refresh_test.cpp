// The refresh pass, the re-sending of saved operations, the auto-refresh ticker and the
// "wallet_refresh" command, against the local backend with a real wallet core signed in there.
#include "desktop/refresh.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backend_replies.hpp"
#include "base/random.hpp"
#include "desktop/api.hpp"
#include "desktop/commands.hpp"
#include "host_fixture.hpp"
#include "wallet-core/validation.hpp"
#include "zarvo_testing/local_backend.hpp"
#include "zarvo_testing/signed_journal.hpp"

namespace desktop {
namespace {

using base::https::Method;
using zarvo_testing::LocalBackend;
using zarvo_testing::must;
using zarvo_wallet_core::LocalStatus;
using zarvo_wallet_core::WalletCore;
namespace zarvo = zarvo_wallet_core::zarvo;
using namespace std::chrono_literals;

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

/// The body of a successful reply; a failed one fails the test with its code.
base::Secret body_of(Api::Reply reply) {
    if (!reply) throw std::runtime_error(std::string(reply.error().code));
    return std::move(*reply);
}

void expect_ok(const base::Status& status) {
    EXPECT_TRUE(status) << status.error();
}

/// A host over a core of its own key, signed in at the local backend. The backend (one per test
/// program) keeps its accounts, so every host gets a new key and thus a new account.
class RefreshTest : public zarvo_testing::LocalBackendTest<HostTest> {
  protected:
    void SetUp() override {
        LocalBackendTest::SetUp();
        // The backend's challenge and session times are real ones: the core's clock starts at the
        // wall time now, on a whole second.
        m_clock->wall = wall_ms() / 1000 * 1000;
    }

    /// A new key's core in a store of its own, signed in at the backend, as the host. In the
    /// normal chain (`private_token` false) the core's private-token flag is cleared, which only
    /// a test can do: every opening sets it and nothing in the core clears it.
    Host& backend_host(bool private_token = true) {
        std::array<std::uint8_t, 32> scalar{};
        expect_ok(base::random_bytes(scalar));
        m_signer.emplace(must(zarvo_local_signer::UnlockedSigner::from_scalar(scalar)));
        m_address = zarvo_testing::address_of(*m_signer);

        m_store = m_dir / ("store-" + std::to_string(++m_stores));
        zarvo_testing::plant_dir(m_store, 0700);
        zarvo_testing::plant_file(m_store / "wallet.json", key_text(), 0600);
        zarvo_testing::plant_file(m_store / "metadata.json", metadata_text(m_address, true), 0600);
        auto core = must(WalletCore::open(m_store, m_clock));
        Probe::install_signer(core, must(zarvo_local_signer::UnlockedSigner::from_scalar(scalar)));

        auto api = std::make_shared<Api>(
            must(Api::create({backend()->origin(), LocalBackend::ca_pem(), {10s, 30s}})));
        const auto login = must(core.begin_login());
        const auto challenge =
            body_of(api->post("/v1/auth/challenge", std::nullopt, {{"address", login.address}}));
        const auto verify = must(core.sign_challenge(login, challenge.bytes()));
        const auto session = body_of(api->post("/v1/auth/verify", std::nullopt, to_json(verify)));
        expect_ok(core.accept_session(login, session.bytes()));

        m_token = Probe::zarvo(core).token;
        if (!private_token) Probe::zarvo(core).token.reset();
        return make_host(std::move(core), std::move(api));
    }

    /// Adds coins (private-token base units) and a native balance to the account.
    void fund(std::vector<std::uint64_t> coins, std::string native = "0") const {
        EXPECT_TRUE(backend()
                        ->control(Method::post, "/control/fund",
                                  {{"address", m_address}, {"z", coins}, {"native", native}})
                        .is_object());
    }

    /// The next request for `path` is answered with `status` and `body` instead.
    static void script(std::string path, int status, std::string body = "") {
        backend()->next({{"path", std::move(path)}, {"status", status}, {"body", std::move(body)}});
    }

    static void clear_log() {
        EXPECT_TRUE(backend()->control(Method::post, "/control/log/clear").is_object());
    }

    /// "METHOD path" of every request received since the log was cleared.
    static std::vector<std::string> requested() {
        std::vector<std::string> out;
        for (const auto& r : backend()->requests()) {
            out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
        }
        return out;
    }

    /// The sync fields as the host holds them (a view would clear them once signed out).
    struct Sync {
        std::optional<std::uint64_t> at;
        std::optional<base::Code> error;
    };
    Sync sync() {
        auto held = host().guard();
        EXPECT_TRUE(held);
        return Sync{(*held)->last_sync_at, (*held)->sync_error};
    }
    void set_sync(Sync sync) {
        auto held = host().guard();
        ASSERT_TRUE(held);
        (*held)->last_sync_at = sync.at;
        (*held)->sync_error = sync.error;
    }

    /// Native transfers signed by the wallet at nonces `first`, `first` + 1, ..., put in the
    /// journal in that order, still "saved"; their ids.
    std::vector<std::string> saved_transfers(std::size_t count, std::uint64_t first = 0) {
        std::vector<std::string> ids;
        with_core([&](WalletCore& core) {
            for (std::size_t i = 0; i < count; ++i) {
                auto record = zarvo_testing::native_record(*m_signer, first + i);
                ids.push_back(record.operation_id());
                Probe::records(core).push_back(std::move(record));
            }
        });
        return ids;
    }

    /// The status of the journal record `id`.
    LocalStatus status_of(const std::string& id) {
        return with_core([&](WalletCore& core) {
            for (const auto& record : Probe::records(core)) {
                if (record.operation_id() == id) return record.status;
            }
            ADD_FAILURE() << "no record " << id;
            return LocalStatus::Failed;
        });
    }

    /// A private-token transfer signed here and kept pending, whose authorization expires at
    /// `expires_at` (Unix seconds); its id.
    std::string pending_transfer(std::uint64_t expires_at) {
        const std::string id = must(zarvo_wallet_core::id());
        with_core([&](WalletCore& core) {
            Probe::zarvo(core).pending.push_back(
                zarvo::Saved{id, std::string(zarvo_testing::PAYEE), "5000",
                             must(zarvo::chrono_time(m_clock->wall)), expires_at});
            expect_ok(Probe::save_zarvo_journal(core));
        });
        return id;
    }

    /// The pending private-token transfers' ids.
    std::vector<std::string> pending() {
        return with_core([](WalletCore& core) {
            std::vector<std::string> ids;
            for (const auto& entry : Probe::zarvo(core).pending) ids.push_back(entry.id);
            return ids;
        });
    }

    std::uint64_t cursor() { return host().advance_poll_cursor(0); }

    std::optional<zarvo_local_signer::UnlockedSigner> m_signer;
    std::string m_address;
    std::optional<zarvo_local_signer::Address> m_token;
    /// The store of the latest host.
    std::filesystem::path m_store;
    int m_stores = 0;
};

TEST_F(RefreshTest, OutcomeIsRecordedInTheHostAsTheChainEnded) {
    constexpr std::uint64_t EARLIER = 1'600'000'000'000;
    Host& host = backend_host();
    fund({20'000}, "1000");
    const auto normal_ids = saved_transfers(1);

    struct Case {
        const char* name;
        bool private_token;
        std::function<void()> arrange;
        std::string_view result;  // empty: success
        std::optional<std::string_view> sync_error;
        bool synced_now;
    };
    const std::string lookup = "/v1/operations/" + normal_ids[0];
    const Case cases[] = {
        {"private-token chain succeeds", true, [] {}, "", std::nullopt, true},
        {"normal chain succeeds with every lookup", false, [] {}, "", std::nullopt, true},
        {"a lookup fails, the balances are still read", false, [&] { script(lookup, 500); }, "",
         "API_UNAVAILABLE", true},
        {"private-token read fails", true, [] { script("/v1/zarvo/balance", 503); },
         "API_UNAVAILABLE", "API_UNAVAILABLE", false},
        {"balances fail after a good lookup", false, [] { script("/v1/balances", 500); },
         "API_UNAVAILABLE", "API_UNAVAILABLE", false},
        {"an update installs", true,
         [&] { host.admission()->store_for_test(updater::Admission::CLOSED); },
         "UPDATE_IN_PROGRESS", "EARLIER", false},
        {"the profile's session ended: no lookups, no balances", false,
         [] { script("/v1/profile", 401, R"({"error":{"code":"UNAUTHORIZED"}})"); },
         "SESSION_EXPIRED", "SESSION_EXPIRED", false},
        {"the state mutex is poisoned", true, [&] { poison(); }, "CORE_UNAVAILABLE", "EARLIER",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_core([&](WalletCore& core) {
            Probe::zarvo(core).token = c.private_token ? m_token : std::nullopt;
        });
        set_sync({EARLIER, "EARLIER"});
        c.arrange();
        clear_log();
        const std::uint64_t before = wall_ms();
        const auto refreshed = refresh(host);
        const std::uint64_t after = wall_ms();
        host.admission()->store_for_test(0);

        EXPECT_EQ(refreshed ? "" : refreshed.error(), c.result);
        if (c.result == "CORE_UNAVAILABLE") {
            EXPECT_TRUE(requested().empty());
            continue;
        }
        const Sync now = sync();
        EXPECT_EQ(now.error, c.sync_error);
        if (c.synced_now) {
            ASSERT_TRUE(now.at);
            EXPECT_GE(*now.at, before);
            EXPECT_LE(*now.at, after);
        } else {
            EXPECT_EQ(now.at, EARLIER);
        }
        if (c.result == "SESSION_EXPIRED") {
            EXPECT_EQ(requested(), std::vector<std::string>{"GET /v1/profile"});
            EXPECT_FALSE(host.view()->wallet.authenticated);
        }
        if (c.result == "UPDATE_IN_PROGRESS") {
            EXPECT_TRUE(requested().empty());
        }
    }
}

TEST_F(RefreshTest, AnEpochChangeDuringAPassKeepsItsOutcomeOutOfTheHost) {
    struct Case {
        const char* name;
        std::string_view held_path;
        bool lock;
        std::string_view result;  // empty: success
    };
    const Case cases[] = {
        {"the wallet is locked while the history is read", "/v1/zarvo/history", true, "LOCKED"},
        {"another access action begins while the profile is read", "/v1/zarvo/profile", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host& host = backend_host();
        fund({20'000});
        const Sync earlier{1'600'000'000'000, "API_UNAVAILABLE"};
        set_sync(earlier);
        const std::string hold = "epoch at " + std::string(c.held_path);
        backend()->next({{"path", c.held_path}, {"hold", hold}});

        base::Status refreshed;
        std::thread pass([&] { refreshed = refresh(host); });
        EXPECT_TRUE(
            backend()->control(Method::post, "/control/arrived", {{"hold", hold}}).is_object());
        // What "wallet_lock" does to the host: the epoch first, then the core.
        host.raise_epoch();
        if (c.lock) with_core([](WalletCore& core) { core.lock(); });
        EXPECT_TRUE(
            backend()->control(Method::post, "/control/release", {{"hold", hold}}).is_object());
        pass.join();

        EXPECT_EQ(refreshed ? "" : refreshed.error(), c.result);
        const Sync now = sync();
        EXPECT_EQ(now.at, earlier.at);
        EXPECT_EQ(now.error, earlier.error);
        // Without the lock the core took the snapshot: only the host's record of it is held back.
        EXPECT_EQ(host.view()->wallet.zarvo.ready, !c.lock);
    }
}

TEST_F(RefreshTest, AFailureInTheMiddleOfThePrivateTokenChainLeavesTheCoreUntouched) {
    Host& host = backend_host();
    fund({10'000});
    expect_ok(refresh(host));
    const auto before = host.view()->wallet.zarvo;
    ASSERT_EQ(before.balance, "10000");

    fund({5'000});
    const std::string id = pending_transfer(static_cast<std::uint64_t>(m_clock->wall / 1000 + 60));
    const auto pending_before = pending();
    // Another operation than the one asked for: the backend's answer does not fit.
    const auto other = zarvo_wallet_core::backend::operation(
        must(zarvo_wallet_core::id()), LocalStatus::Queued, zarvo::Direction::Outgoing, m_address,
        std::string(zarvo_testing::PAYEE), "5000");
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string_view code;
    };
    const Case cases[] = {
        {"the lookup fails", 500, "", "API_UNAVAILABLE"},
        {"the lookup answers another operation", 200, std::string(to_json(other).dump()),
         "ZARVO_OPERATION_MISMATCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script("/v1/zarvo/operations/" + id, c.status, c.body);
        const auto refreshed = refresh(host);
        ASSERT_FALSE(refreshed);
        EXPECT_EQ(refreshed.error(), c.code);
        auto after = host.view()->wallet.zarvo;
        // The pending transfer is shown in front of the history either way.
        ASSERT_FALSE(after.operations.empty());
        EXPECT_EQ(after.operations.front().operation_id, id);
        after.operations.erase(after.operations.begin());
        EXPECT_EQ(after, before);
        EXPECT_EQ(pending(), pending_before);
        EXPECT_EQ(sync().error, c.code);
    }
}

TEST_F(RefreshTest, APendingTransferTheBackendDoesNotKnowIsLeftOut) {
    Host& host = backend_host();
    fund({10'000});
    const std::string id = pending_transfer(static_cast<std::uint64_t>(m_clock->wall / 1000 + 60));
    clear_log();
    expect_ok(refresh(host));

    EXPECT_EQ(requested(), (std::vector<std::string>{
                               "GET /v1/zarvo/profile", "GET /v1/zarvo/balance",
                               "GET /v1/zarvo/history", "GET /v1/zarvo/operations/" + id}));
    const auto view = host.view()->wallet.zarvo;
    EXPECT_TRUE(view.ready);
    EXPECT_EQ(view.balance, "10000");
    EXPECT_EQ(pending(), std::vector<std::string>{id});
    // Shown as sent, not yet known: in front of the backend's history.
    ASSERT_EQ(view.operations.size(), 2u);
    EXPECT_EQ(view.operations.front().operation_id, id);
    EXPECT_EQ(view.operations.front().status, LocalStatus::Unknown);
    EXPECT_FALSE(sync().error);
}

TEST_F(RefreshTest, ATransferTheBackendNeverReceivedIsReleasedTenMinutesAfterItsExpiry) {
    struct Case {
        const char* name;
        std::int64_t past_expiry_ms;
        bool released;
    };
    const Case cases[] = {
        {"exactly ten minutes past its expiry", 600'000, false},
        {"one millisecond more", 600'001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock->wall = m_clock->wall / 1000 * 1000;
        Host& host = backend_host();
        fund({10'000});
        // Confirmed here, but its submission never reached the backend.
        const std::string id =
            pending_transfer(static_cast<std::uint64_t>(m_clock->wall / 1000 - 600));
        m_clock->wall += c.past_expiry_ms - 600'000;
        expect_ok(refresh(host));

        EXPECT_EQ(pending().empty(), c.released);
        EXPECT_EQ(
            zarvo_testing::file_text(m_store / "zarvo-pending.json").find(id) == std::string::npos,
            c.released);
        const auto view = host.view()->wallet.zarvo;
        ASSERT_FALSE(view.operations.empty());
        EXPECT_EQ(view.operations.front().operation_id, id);
        EXPECT_EQ(view.operations.front().status,
                  c.released ? LocalStatus::Failed : LocalStatus::Unknown);
        EXPECT_EQ(view.balance, "10000");
        EXPECT_FALSE(sync().error);
    }
}

TEST_F(RefreshTest, AnOperationTheBackendDoesNotKnowIsSentAgainInTheSamePass) {
    Host& host = backend_host(false);
    fund({}, "1000");
    const auto natives = saved_transfers(2);
    // A group transfer goes to its own path (this backend refuses the test group's transfer).
    std::string group_id;
    with_core([&](WalletCore& core) {
        auto record = zarvo_testing::private_record(*m_signer, zarvo_testing::signed_group('a'), 0);
        group_id = record.operation_id();
        Probe::records(core).insert(Probe::records(core).begin() + 1, std::move(record));
    });
    // A 404 without the backend's "NOT_FOUND" is an ordinary failure: the operation becomes
    // uncertain and is not sent.
    script("/v1/operations/" + natives[1], 404);
    clear_log();
    expect_ok(refresh(host));

    EXPECT_EQ(requested(), (std::vector<std::string>{
                               "GET /v1/profile", "GET /v1/operations/" + natives[0],
                               "POST /v1/operations/native", "GET /v1/operations/" + group_id,
                               "POST /v1/operations/private", "GET /v1/operations/" + natives[1],
                               "GET /v1/balances"}));
    EXPECT_EQ(status_of(natives[0]), LocalStatus::Queued);
    EXPECT_EQ(status_of(group_id), LocalStatus::Unknown);
    EXPECT_EQ(status_of(natives[1]), LocalStatus::Unknown);
    EXPECT_EQ(sync().error, "API_REJECTED");
}

TEST_F(RefreshTest, LookupsRotateOverTheUnsettledOperations) {
    struct Case {
        std::size_t operations;
        /// The positions looked up by successive passes.
        std::vector<std::vector<std::size_t>> passes;
    };
    const Case cases[] = {
        {6, {{0, 1, 2, 3}, {4, 5, 0, 1}, {2, 3, 4, 5}}},
        {2, {{0, 1}, {0, 1}}},
        {0, {{}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operations);
        Host& host = backend_host(false);
        fund({}, "1000");
        const auto ids = saved_transfers(c.operations);
        std::uint64_t expected_cursor = 0;
        for (const auto& positions : c.passes) {
            clear_log();
            expect_ok(refresh(host));
            std::vector<std::string> lookups;
            for (const auto& r : requested()) {
                if (r.starts_with("GET /v1/operations/")) lookups.push_back(r.substr(19));
            }
            std::vector<std::string> expected;
            for (const std::size_t p : positions) expected.push_back(ids[p]);
            EXPECT_EQ(lookups, expected);
            EXPECT_EQ(requested().back(), "GET /v1/balances");
            expected_cursor += positions.size();
            EXPECT_EQ(cursor(), expected_cursor);
            EXPECT_FALSE(sync().error);
        }
        // Every one was sent by its first lookup and is now queued at the backend.
        for (const auto& id : ids) EXPECT_EQ(status_of(id), LocalStatus::Queued);
    }
}

TEST_F(RefreshTest, TheTickerRefreshesOnlyWhenSignedInAndTheGateIsFree) {
    const auto ticks = [](int count) { return [count]() mutable { return count-- > 0; }; };
    struct Case {
        const char* name;
        bool signed_in;
        bool gate_held;
        bool refreshes;
    };
    const Case cases[] = {
        {"signed in, gate free", true, false, true},
        {"gate held by a command", true, true, false},
        {"signed out", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host& host = backend_host();
        if (!c.signed_in) with_core([](WalletCore& core) { core.lock(); });
        std::optional<Semaphore::Permit> command;
        if (c.gate_held) command.emplace(host.network_gate().acquire());
        const auto events = m_platform->events().size();
        clear_log();

        auto_refresh_ticker(app(), ticks(1));

        EXPECT_EQ(requested().size(), c.refreshes ? 3u : 0u);
        EXPECT_EQ(m_platform->events().size(), events + (c.refreshes ? 1 : 0));
        command.reset();
        EXPECT_EQ(host.network_gate().available(), 1u);
    }
}

TEST_F(RefreshTest, RefreshCommandSendsTheStateAndAnswersANewerView) {
    Host& host = backend_host();
    fund({10'000});
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string_view code;  // empty: answered with a view
    };
    const Case cases[] = {
        {"the refresh succeeds", [] {}, ""},
        {"the refresh fails", [] { script("/v1/zarvo/history", 500); }, "API_UNAVAILABLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto events = m_platform->events().size();
        const auto answer =
            commands::wallet_refresh(app(), must(updater::Unit::enter(host.admission())));

        const auto sent = m_platform->events();
        ASSERT_EQ(sent.size(), events + 1);
        EXPECT_EQ(sent.back().name, WALLET_STATE_EVENT);
        const auto event = base::json::Value::parse(sent.back().payload);
        EXPECT_EQ(event["syncError"].is_null(), c.code.empty());
        if (c.code.empty()) {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer->revision, event["revision"].get<std::uint64_t>() + 1);
            EXPECT_EQ(answer->wallet.zarvo.balance, "10000");
            EXPECT_TRUE(answer->last_sync_at);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), c.code);
            EXPECT_EQ(event["syncError"].get<std::string>(), c.code);
        }
        EXPECT_EQ(host.network_gate().available(), 1u);
        EXPECT_EQ(host.admission()->load(), 0u);
    }
}

}  // namespace
}  // namespace desktop
