// The transfer commands against the local backend: preparing (both chains), cancelling and
// confirming, and the submit tasks. The draft wait runs on a fake clock that never sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend_steps.hpp"
#include "base/https.hpp"
#include "desktop/api.hpp"
#include "desktop/bridge.hpp"
#include "desktop/commands.hpp"
#include "desktop/prepare.hpp"
#include "host_fixture.hpp"
#include "wallet-core/clock.hpp"
#include "wallet-core/json_text.hpp"
#include "zarvo_testing/local_backend.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using base::https::Method;
using base::json::Value;
using zarvo_testing::LocalBackend;
using zarvo_wallet_core::WalletCore;
namespace wire = zarvo_wallet_core::wire;

/// A payee the backend and the core both accept (no letters, so no checksum question).
constexpr std::string_view PAYEE = "0x1111111111111111111111111111111111111111";
/// The funds of the test wallet: 25 Z as one coin, 5 QLN.
constexpr std::string_view Z_FUNDS = "250000";
constexpr std::string_view NATIVE_FUNDS = "5000000000000000000";

/// A monotonic clock whose time moves only by its pauses and by the test.
class FakeClock final : public TaskClock {
  public:
    std::chrono::steady_clock::time_point now() const override { return at; }
    void sleep(std::chrono::milliseconds pause) override {
        pauses.push_back(pause);
        at += pause;
        if (on_pause) on_pause(pauses.size());
    }

    std::chrono::steady_clock::time_point at{1000s};
    std::vector<std::chrono::milliseconds> pauses;
    /// Called after each pause with the number of pauses so far.
    std::function<void(std::size_t)> on_pause;
};

wire::TransferInput z_input(std::string amount = "1.5") {
    return wire::TransferInput{wire::Kind::Private, std::nullopt, std::string(PAYEE),
                               std::move(amount)};
}

/// A header of a logged request, by name in any case; empty when absent.
std::string header(const Value& request, std::string_view name) {
    for (const Value& h : request["headers"]) {
        std::string key = h[0];
        std::ranges::transform(key, key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key == name) return h[1];
    }
    return {};
}

/// An error reply of the backend as a scripted body.
std::string error_body(std::string_view code) {
    return R"({"error":{"code":")" + std::string(code) + R"("}})";
}

class TransferCommandsTest : public zarvo_testing::LocalBackendTest<HostTest> {
  protected:
    void SetUp() override {
        LocalBackendTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(backend()->control(Method::post, "/control/log/clear").is_object());
        settings({{"draftPolls", 0}});
        auto api = Api::create({backend()->origin(), LocalBackend::ca_pem(), {10s, 30s}});
        ASSERT_TRUE(api) << api.error();
        m_api = std::make_shared<Api>(std::move(*api));
    }

    void settings(const Value& values) {
        EXPECT_TRUE(backend()->control(Method::post, "/control/settings", values).is_object());
    }

    /// A host over a core in a fresh directory with a key of its own, so that nothing an
    /// earlier host left open at the backend is in its way: unlocked, its backup noted, funded
    /// and signed in at the local backend, and holding the private-token snapshot. With `zarvo`
    /// false the core's private-token mode flag is cleared (only the core's test probe can) and
    /// the profile is accepted instead, so the normal chains run.
    Host& backend_host(bool zarvo = true) {
        ++m_wallets;
        // The core's wall clock must agree with the backend's for the session and the drafts.
        m_clock->wall =
            zarvo_wallet_core::SystemClock::wall_ms_at(std::chrono::system_clock::now());
        // A key of its own across the suite, whose backend may serve several tests.
        ++s_keys;
        std::array<std::uint8_t, 32> scalar{};
        scalar.fill(0x11);
        scalar[30] = static_cast<std::uint8_t>(s_keys >> 8);
        scalar[31] = static_cast<std::uint8_t>(s_keys);
        auto signer = zarvo_testing::must(zarvo_local_signer::UnlockedSigner::from_scalar(scalar));
        m_owner = zarvo_testing::address_of(signer);
        backend()->control(Method::post, "/control/fund",
                           {{"address", m_owner}, {"z", {Z_FUNDS}}, {"native", NATIVE_FUNDS}});
        auto core = zarvo_testing::must(
            WalletCore::open(m_dir / ("wallet-" + std::to_string(m_wallets)), m_clock));
        Probe::set_address(core, m_owner);
        Probe::install_signer(core, std::move(signer));
        EXPECT_TRUE(Probe::save_metadata(core, true));
        const auto signed_in = backend_steps::sign_in(core, *m_api);
        EXPECT_TRUE(signed_in) << signed_in.error();
        if (zarvo) {
            const auto accepted = backend_steps::accept_zarvo_state(core, *m_api);
            EXPECT_TRUE(accepted) << accepted.error();
        } else {
            Probe::zarvo(core).token.reset();
            accept_profile(core);
        }
        return make_host(std::move(core), m_api);
    }

    void accept_profile(WalletCore& core) {
        const auto request = core.profile_request();
        ASSERT_TRUE(request) << request.error();
        const auto profile =
            m_api->request(Method::get, "/v1/profile", request->token.text(), std::nullopt);
        ASSERT_TRUE(profile) << profile.error().code;
        const auto accepted = core.accept_profile(*request, profile->bytes());
        ASSERT_TRUE(accepted) << accepted.error();
    }

    /// The logged requests with this method whose path starts with `prefix`.
    std::vector<Value> requests(std::string_view method, std::string_view prefix) const {
        std::vector<Value> out;
        for (const Value& r : backend()->requests()) {
            const base::json::String& path = r["path"].get_ref<const base::json::String&>();
            if (r["method"] == method && path.starts_with(prefix)) out.push_back(r);
        }
        return out;
    }

    /// The id of the last announced draft, from the announcement's body.
    std::string announced_id() const {
        const auto announced = requests("POST", "/v1/zarvo/prepare");
        if (announced.empty()) return {};
        return Value::parse(announced.back()["body"].get<std::string>())["operationId"];
    }

    /// Scripts the next reply of a request.
    void next(std::string_view method, std::string path, int status, std::string body) {
        backend()->next({{"method", method}, {"path", path}, {"status", status}, {"body", body}});
    }

    /// The private-token draft the core holds now.
    std::optional<zarvo_wallet_core::DraftView> core_draft() {
        return with_core([](WalletCore& core) -> std::optional<zarvo_wallet_core::DraftView> {
            const auto& draft = Probe::zarvo(core).draft;
            return draft ? std::optional(draft->view) : std::nullopt;
        });
    }

    /// Runs "wallet_prepare" on the fake clock until the draft is ready; fails the test if not.
    PreparedView prepared(const wire::TransferInput& input) {
        auto answer = prepare(host(), m_wait, input);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? std::move(*answer) : PreparedView{};
    }

    updater::Unit unit() { return zarvo_testing::must(updater::Unit::enter(host().admission())); }

    /// Locks the wallet as "wallet_lock" does: the epoch first, then the core.
    void lock_wallet() {
        host().raise_epoch();
        with_core([](WalletCore& core) { core.lock(); });
    }

    std::shared_ptr<Api> m_api;
    std::string m_owner;
    FakeClock m_wait;
    int m_wallets = 0;
    static inline unsigned s_keys = 0;
};

// -- wallet_prepare, private-token chain ----------------------------------------------------------

TEST_F(TransferCommandsTest, PrepareAnnouncesPollsEvery400MsAndAnswersTheDraftWithOneView) {
    Host& host = backend_host();
    settings({{"draftPolls", 2}});
    const auto before = host.view();
    ASSERT_TRUE(before);

    const PreparedView answer = prepared(z_input());

    const std::string id = announced_id();
    EXPECT_EQ(answer.draft.draft_id, id);
    EXPECT_EQ(answer.draft.asset, "Z");
    EXPECT_EQ(answer.draft.amount_base_units, "15000");
    EXPECT_EQ(answer.state.revision, before->revision + 1);
    EXPECT_EQ(core_draft(), answer.draft);
    // Two "not ready" answers, each followed by one pause; no event: the answer is the view.
    EXPECT_EQ(m_wait.pauses, (std::vector{DRAFT_POLL_PAUSE, DRAFT_POLL_PAUSE}));
    EXPECT_TRUE(m_platform->events().empty());

    const auto announcement = requests("POST", "/v1/zarvo/prepare");
    ASSERT_EQ(announcement.size(), 1u);
    EXPECT_EQ(announcement[0]["body"], R"({"operationId":")" + id + R"(","recipient":")" +
                                           std::string(PAYEE) + R"(","amount":"15000"})");
    const auto polls = requests("GET", "/v1/zarvo/drafts/" + id);
    ASSERT_EQ(polls.size(), 3u);
    for (const Value& poll : polls) {
        EXPECT_EQ(header(poll, "authorization"), header(announcement[0], "authorization"));
        EXPECT_EQ(poll["body"], "");
    }
    EXPECT_TRUE(requests("POST", "/v1/zarvo/drafts/").empty());
}

TEST_F(TransferCommandsTest, PrepareFailuresAndTheirWithdrawals) {
    const auto nothing = [] {};
    struct Case {
        const char* name;
        wire::TransferInput input;
        /// Before the command runs, on a fresh signed-in host.
        std::function<void()> before;
        /// At the first pause of the draft wait (the backend never assembles by itself).
        std::function<void()> at_first_pause;
        base::Code code;
        bool announced;
        /// The backend was asked to cancel (always with the announcement's token).
        bool withdrawn;
    };
    const auto draft_reply = [this](int status, std::string body) {
        return [this, status, body] {
            next("GET", "/v1/zarvo/drafts/" + announced_id(), status, body);
        };
    };
    // The last row leaves its draft open at the backend, which refuses any later one.
    const Case cases[] = {
        {"mutex poisoned before the chain", z_input(), [this] { poison(); }, nothing,
         "CORE_UNAVAILABLE", false, false},
        {"core refuses the amount", z_input("0"), nothing, nothing, "INVALID_AMOUNT", false, false},
        // The kind never chooses the chain: the private-token core judges a group transfer.
        {"group transfer in private-token mode",
         wire::TransferInput{wire::Kind::Private, "0x" + std::string(64, 'c'), std::string(PAYEE),
                             "1.5"},
         nothing, nothing, "INVALID_ZARVO_REQUEST", false, false},
        {"announcement fails", z_input(), [this] { next("POST", "/v1/zarvo/prepare", 503, ""); },
         nothing, "API_UNAVAILABLE", true, true},
        {"announcement reply is not the echo", z_input(),
         [this] { next("POST", "/v1/zarvo/prepare", 200, "{}"); }, nothing, "INVALID_RESPONSE",
         true, true},
        {"backend cancel fails too: the first code stands", z_input(), nothing,
         [this] {
             next("GET", "/v1/zarvo/drafts/" + announced_id(), 200, R"({"challenge":5})");
             next("POST", "/v1/zarvo/drafts/" + announced_id() + "/cancel", 500, "");
         },
         "INVALID_RESPONSE", true, true},
        {"draft poll answers an error, never retried", z_input(), nothing,
         draft_reply(409, error_body("DRAFT_NOT_READY")), "DRAFT_NOT_READY", true, true},
        {"core refuses the draft reply", z_input(), nothing, draft_reply(200, R"({"challenge":5})"),
         "INVALID_RESPONSE", true, true},
        {"still not ready after the limit", z_input(), nothing,
         [this] { m_wait.at += DRAFT_WAIT_LIMIT; }, "DRAFT_NOT_READY", true, true},
        {"wallet locked during the wait", z_input(), nothing, [this] { lock_wallet(); }, "LOCKED",
         true, true},
        {"mutex poisoned during the wait: nothing withdrawn", z_input(), nothing,
         [this] { poison(); }, "CORE_UNAVAILABLE", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host& host = backend_host();
        settings({{"draftPolls", 1000}});
        ASSERT_TRUE(backend()->control(Method::post, "/control/log/clear").is_object());
        m_wait = FakeClock{};
        m_wait.on_pause = [&](std::size_t n) {
            if (n == 1) c.at_first_pause();
        };
        c.before();

        const auto answer = prepare(host, m_wait, c.input);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.code);

        const auto announcement = requests("POST", "/v1/zarvo/prepare");
        ASSERT_EQ(announcement.size(), c.announced ? 1u : 0u);
        const auto cancels = requests("POST", "/v1/zarvo/drafts/");
        ASSERT_EQ(cancels.size(), c.withdrawn ? 1u : 0u);
        if (c.withdrawn) {
            EXPECT_EQ(cancels[0]["path"], "/v1/zarvo/drafts/" + announced_id() + "/cancel");
            EXPECT_EQ(cancels[0]["body"], "{}");
            EXPECT_EQ(header(cancels[0], "authorization"),
                      header(announcement[0], "authorization"));
            // The core's draft is gone (a locked core has dropped it with its access).
            EXPECT_FALSE(core_draft());
        }
        // An error reply to a poll ends the wait: no second poll of it.
        if (std::string_view(c.name).starts_with("draft poll")) {
            EXPECT_EQ(requests("GET", "/v1/zarvo/drafts/").size(), 2u);
        }
    }
}

TEST_F(TransferCommandsTest, RefusedSessionOnTheAnnouncementEndsItAndTheCancelStillGoesOut) {
    Host& host = backend_host();
    next("POST", "/v1/zarvo/prepare", 401, error_body("UNAUTHORIZED"));

    const auto answer = prepare(host, m_wait, z_input());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "SESSION_EXPIRED");
    EXPECT_FALSE(host.view()->wallet.authenticated);
    const auto announcement = requests("POST", "/v1/zarvo/prepare");
    const auto cancels = requests("POST", "/v1/zarvo/drafts/");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(header(cancels[0], "authorization"), header(announcement[0], "authorization"));
}

TEST_F(TransferCommandsTest, AnnouncementReplyMustEchoTheIdAsText) {
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"missing id", R"({"status":"announced"})"},
        {"id as a number", R"({"operationId":5})"},
        {"another id", R"({"operationId":"00000000-0000-4000-8000-000000000000"})"},
        {"an array", R"(["operationId"])"},
        {"null", "null"},
        {"not JSON", "operationId"},
        {"empty", ""},
    };
    Host& host = backend_host();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(backend()->control(Method::post, "/control/log/clear").is_object());
        next("POST", "/v1/zarvo/prepare", 200, c.body);

        const auto answer = prepare(host, m_wait, z_input());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "INVALID_RESPONSE");
        EXPECT_TRUE(requests("GET", "/v1/zarvo/drafts/").empty());
        EXPECT_EQ(requests("POST", "/v1/zarvo/drafts/").size(), 1u);
        EXPECT_FALSE(core_draft());
    }
}

TEST_F(TransferCommandsTest, DraftWaitGivesUpOnlyStrictlyAfterTheLimit) {
    struct Case {
        const char* name;
        /// Where the clock stands, after the first pause, relative to the announcement's
        /// acceptance; none: every pause is the only time that passes.
        std::optional<std::chrono::nanoseconds> after_first_pause;
        std::size_t polls;
    };
    const Case cases[] = {
        // Not ready at exactly the limit: one more pause and poll.
        {"exactly at the limit", DRAFT_WAIT_LIMIT, 3},
        {"just over the limit", DRAFT_WAIT_LIMIT + 1ns, 2},
        // 63 pauses make 25.2 s: the 64th "not ready" answer is the first past the limit.
        {"pauses only", std::nullopt, 64},
    };
    Host& host = backend_host();
    settings({{"draftPolls", 1000}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(backend()->control(Method::post, "/control/log/clear").is_object());
        m_wait = FakeClock{};
        const auto start = m_wait.at;
        m_wait.on_pause = [&](std::size_t n) {
            if (n == 1 && c.after_first_pause) m_wait.at = start + *c.after_first_pause;
        };

        const auto answer = prepare(host, m_wait, z_input());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "DRAFT_NOT_READY");
        EXPECT_EQ(requests("GET", "/v1/zarvo/drafts/").size(), c.polls);
        EXPECT_EQ(m_wait.pauses.size(), c.polls - 1);
        EXPECT_TRUE(std::ranges::all_of(m_wait.pauses,
                                        [](auto pause) { return pause == DRAFT_POLL_PAUSE; }));
        EXPECT_EQ(requests("POST", "/v1/zarvo/drafts/").size(), 1u);
    }
}

// -- wallet_cancel_draft
// ---------------------------------------------------------------------------

TEST_F(TransferCommandsTest, CancelDropsTheDraftTellsTheBackendAndAnswersOneView) {
    Host& host = backend_host();
    const PreparedView draft = prepared(z_input());

    const auto answer = commands::wallet_cancel_draft(app(), unit(), draft.draft.draft_id);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->revision, draft.state.revision + 1);
    EXPECT_FALSE(core_draft());
    EXPECT_TRUE(m_platform->events().empty());
    const auto cancels = requests("POST", "/v1/zarvo/drafts/");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0]["path"], "/v1/zarvo/drafts/" + draft.draft.draft_id + "/cancel");
    EXPECT_EQ(header(cancels[0], "authorization"),
              header(requests("POST", "/v1/zarvo/prepare")[0], "authorization"));
    EXPECT_EQ(host.admission()->load(), 0u);
}

TEST_F(TransferCommandsTest, CancelFailures) {
    struct Case {
        const char* name;
        /// Given the id of a ready draft; returns the id to cancel.
        std::function<std::string(const std::string&)> arrange;
        base::Code code;
        bool sent;
        /// The draft is gone afterwards (a second cancel answers "DRAFT_NOT_FOUND").
        bool dropped;
    };
    const Case cases[] = {
        {"mutex poisoned",
         [this](const std::string& id) {
             poison();
             return id;
         },
         "CORE_UNAVAILABLE", false, false},
        // The page's id reaches no path unless the core holds it.
        {"an id the core does not hold",
         [](const std::string&) { return std::string("../../profile"); }, "DRAFT_NOT_FOUND", false,
         false},
        {"backend cancel fails",
         [this](const std::string& id) {
             next("POST", "/v1/zarvo/drafts/" + id + "/cancel", 409,
                  error_body("OPERATION_PENDING"));
             return id;
         },
         "OPERATION_PENDING", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend_host();
        const std::string id = prepared(z_input()).draft.draft_id;
        ASSERT_TRUE(backend()->control(Method::post, "/control/log/clear").is_object());

        const auto answer = commands::wallet_cancel_draft(app(), unit(), c.arrange(id));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.code);
        EXPECT_EQ(requests("POST", "/v1/zarvo/drafts/").size(), c.sent ? 1u : 0u);
        if (c.dropped) {
            const auto again = commands::wallet_cancel_draft(app(), unit(), id);
            ASSERT_FALSE(again);
            EXPECT_EQ(again.error(), "DRAFT_NOT_FOUND");
            EXPECT_EQ(requests("POST", "/v1/zarvo/drafts/").size(), 1u);
        }
        EXPECT_TRUE(m_platform->events().empty());
    }
}

// -- wallet_confirm and the private-token submit task
// -----------------------------------------------

TEST_F(TransferCommandsTest, ConfirmAnswersBeforePostingAndItsTaskSubmitsThenSendsTheState) {
    Host& host = backend_host();
    const PreparedView draft = prepared(z_input());
    const std::string id = draft.draft.draft_id;

    const auto answer = commands::wallet_confirm(app(), unit(), id);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->revision, draft.state.revision + 1);
    ASSERT_FALSE(answer->wallet.zarvo.operations.empty());
    EXPECT_EQ(answer->wallet.zarvo.operations.front().operation_id, id);
    EXPECT_FALSE(core_draft());
    // Nothing has reached the backend yet; the task holds the command's unit.
    EXPECT_TRUE(requests("POST", "/v1/zarvo/drafts/").empty());
    EXPECT_EQ(m_tasks->held(), 1u);
    EXPECT_EQ(host.admission()->load(), 1u);
    EXPECT_TRUE(m_platform->events().empty());

    ASSERT_TRUE(m_tasks->run_one());
    const auto submits = requests("POST", "/v1/zarvo/drafts/");
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0]["path"], "/v1/zarvo/drafts/" + id + "/submit");
    // The backend checked both signatures; the body is the authorization in writer order.
    const auto body = Value::parse(submits[0]["body"].get<std::string>());
    EXPECT_EQ(submits[0]["body"],
              zarvo_wallet_core::compact(
                  Value{{"signature", body["signature"]}, {"approval", body["approval"]}}));
    EXPECT_EQ(header(submits[0], "authorization"),
              header(requests("POST", "/v1/zarvo/prepare")[0], "authorization"));
    ASSERT_EQ(m_platform->events().size(), 1u);
    EXPECT_EQ(m_platform->events()[0].name, WALLET_STATE_EVENT);
    EXPECT_EQ(host.admission()->load(), 0u);
    EXPECT_EQ(host.network_gate().available(), 1u);
}

TEST_F(TransferCommandsTest, LockBetweenConfirmAndItsTaskPostsNothingAndSendsNoEvent) {
    Host& host = backend_host();
    const std::string id = prepared(z_input()).draft.draft_id;
    ASSERT_TRUE(commands::wallet_confirm(app(), unit(), id));

    lock_wallet();
    ASSERT_TRUE(m_tasks->run_one());

    EXPECT_TRUE(requests("POST", "/v1/zarvo/drafts/").empty());
    EXPECT_TRUE(m_platform->events().empty());
    EXPECT_EQ(host.admission()->load(), 0u);
    EXPECT_EQ(host.network_gate().available(), 1u);
    // The signed transfer stays with the core for the refresh to settle.
    with_core([&](WalletCore& core) {
        ASSERT_EQ(Probe::zarvo(core).pending.size(), 1u);
        EXPECT_EQ(Probe::zarvo(core).pending[0].id, id);
    });
}

TEST_F(TransferCommandsTest, RefusedSessionOnSubmitSignsOutAndTheEventStillGoesOut) {
    backend_host();
    const std::string id = prepared(z_input()).draft.draft_id;
    ASSERT_TRUE(commands::wallet_confirm(app(), unit(), id));
    next("POST", "/v1/zarvo/drafts/" + id + "/submit", 401, error_body("UNAUTHORIZED"));

    ASSERT_TRUE(m_tasks->run_one());

    EXPECT_EQ(requests("POST", "/v1/zarvo/drafts/").size(), 1u);
    const auto events = m_platform->events();
    ASSERT_EQ(events.size(), 1u);
    const auto view = Value::parse(events[0].payload);
    EXPECT_EQ(view["wallet"]["authenticated"], false);
    EXPECT_EQ(view["wallet"]["locked"], false);
}

TEST_F(TransferCommandsTest, ConfirmFailuresStartNoTask) {
    struct Case {
        const char* name;
        /// Given the id of a ready draft; returns the id to confirm.
        std::function<std::string(const std::string&)> arrange;
        base::Code code;
    };
    const Case cases[] = {
        {"mutex poisoned",
         [this](const std::string& id) {
             poison();
             return id;
         },
         "CORE_UNAVAILABLE"},
        {"unknown draft",
         [](const std::string&) { return std::string("00000000-0000-4000-8000-000000000000"); },
         "DRAFT_NOT_FOUND"},
        {"expired draft",
         [this](const std::string& id) {
             // Past the challenge's two minutes, within the idle time.
             m_clock->wall += 150'000;
             return id;
         },
         "DRAFT_EXPIRED"},
        {"wallet locked",
         [this](const std::string& id) {
             lock_wallet();
             return id;
         },
         "LOCKED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host& host = backend_host();
        const std::string id = prepared(z_input()).draft.draft_id;
        ASSERT_TRUE(backend()->control(Method::post, "/control/log/clear").is_object());

        const auto answer = commands::wallet_confirm(app(), unit(), c.arrange(id));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.code);
        EXPECT_EQ(m_tasks->held(), 0u);
        EXPECT_EQ(host.admission()->load(), 0u);
        EXPECT_TRUE(m_platform->events().empty());
        EXPECT_TRUE(requests("POST", "/v1/zarvo/drafts/").empty());
    }
}

// -- through the command bridge ------------------------------------------------------------------

TEST_F(TransferCommandsTest, TheBridgeRunsPrepareAndCancelAsTasksAndConfirmAtOnce) {
    Host& host = backend_host();
    fakes::Answers answers;
    const auto call = [&](std::string_view name, const Value& arguments) {
        auto [responder, slot] = answers.responder();
        EXPECT_TRUE(invoke(app(), name, arguments.dump(), std::move(responder)));
        return slot;
    };
    const Value input = {{"input", {{"kind", "private"}, {"recipient", PAYEE}, {"amount", "1.5"}}}};
    // The backend assembles at once, so the real pause is never taken.
    const auto prepare_draft = [&] {
        const auto slot = call("wallet_prepare", input);
        EXPECT_EQ(answers.at(slot).kind, fakes::Answer::Kind::None);
        EXPECT_TRUE(m_tasks->run_one());
        const auto answer = answers.at(slot);
        EXPECT_EQ(answer.kind, fakes::Answer::Kind::Resolved) << answer.json;
        const auto view = Value::parse(answer.json);
        EXPECT_EQ(view.begin().key(), "state");
        return view["draft"]["draftId"].get<std::string>();
    };

    const auto cancel = call("wallet_cancel_draft", {{"draftId", prepare_draft()}});
    ASSERT_TRUE(m_tasks->run_one());
    EXPECT_EQ(answers.at(cancel).kind, fakes::Answer::Kind::Resolved);

    const auto confirm = call("wallet_confirm", {{"draftId", prepare_draft()}});
    EXPECT_EQ(answers.at(confirm).kind, fakes::Answer::Kind::Resolved);
    EXPECT_EQ(m_tasks->held(), 1u);
    EXPECT_EQ(host.admission()->load(), 1u);
    ASSERT_TRUE(m_tasks->run_one());
    EXPECT_EQ(requests("POST", "/v1/zarvo/drafts/").size(), 2u);  // the cancel and the submit
    EXPECT_EQ(m_platform->events().size(), 1u);
    EXPECT_EQ(host.admission()->load(), 0u);
}

// -- the normal chains (reachable only with the core's mode flag cleared)
// --------------------------

TEST_F(TransferCommandsTest, NormalChainPreparesConfirmsAndSendsTheSavedSubmission) {
    Host& host = backend_host(false);
    const PreparedView draft = prepared(native_input(PAYEE));
    EXPECT_EQ(draft.draft.kind, wire::Kind::Native);
    EXPECT_EQ(draft.draft.asset, "QLN");
    EXPECT_TRUE(m_wait.pauses.empty());
    const auto prepares = requests("POST", "/v1/transfers/prepare");
    ASSERT_EQ(prepares.size(), 1u);
    // The core's writer order, "groupId" left out for a native transfer.
    EXPECT_EQ(prepares[0]["body"], R"({"kind":"native","recipient":")" + std::string(PAYEE) +
                                       R"(","amount":"1500000000000000000"})");

    const auto answer = commands::wallet_confirm(app(), unit(), draft.draft.draft_id);
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->wallet.operations.size(), 1u);
    EXPECT_EQ(answer->wallet.operations[0].status, zarvo_wallet_core::LocalStatus::Saved);
    EXPECT_TRUE(requests("POST", "/v1/operations/").empty());

    ASSERT_TRUE(m_tasks->run_one());
    const auto sent = requests("POST", "/v1/operations/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["path"], "/v1/operations/native");
    const auto events = m_platform->events();
    ASSERT_EQ(events.size(), 1u);
    // The backend verified the signed transaction and queued it; the journal says so.
    EXPECT_EQ(Value::parse(events[0].payload)["wallet"]["operations"][0]["status"], "queued");
    EXPECT_EQ(host.admission()->load(), 0u);
    EXPECT_EQ(host.network_gate().available(), 1u);
}

TEST_F(TransferCommandsTest, NormalChainFailures) {
    struct Case {
        const char* name;
        std::function<void()> before;
        base::Code code;
    };
    const Case cases[] = {
        {"mutex poisoned", [this] { poison(); }, "CORE_UNAVAILABLE"},
        {"core refuses", [this] { lock_wallet(); }, "LOCKED"},
        {"backend refuses",
         [this] { next("POST", "/v1/transfers/prepare", 422, error_body("INSUFFICIENT_BALANCE")); },
         "INSUFFICIENT_BALANCE"},
        {"core refuses the reply", [this] { next("POST", "/v1/transfers/prepare", 200, "{}"); },
         "INVALID_RESPONSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host& host = backend_host(false);
        c.before();
        const auto answer = prepare(host, m_wait, native_input(PAYEE));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.code);
        EXPECT_TRUE(requests("POST", "/v1/zarvo/").empty());
    }
}

TEST_F(TransferCommandsTest, NormalCancelDropsTheDraftAndSendsNothing) {
    backend_host(false);
    const std::string id = prepared(native_input(PAYEE)).draft.draft_id;
    ASSERT_TRUE(backend()->control(Method::post, "/control/log/clear").is_object());

    ASSERT_TRUE(commands::wallet_cancel_draft(app(), unit(), id));
    const auto again = commands::wallet_cancel_draft(app(), unit(), id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "DRAFT_NOT_FOUND");
    EXPECT_TRUE(backend()->requests().empty());
}

}  // namespace
}  // namespace desktop
