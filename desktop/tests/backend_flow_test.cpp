// The wallet core's whole road through the backend client to the local backend: sign-in, the
// private-token snapshot, a private-token transfer from prepare to confirmation, and the
// multi-asset transfers. Every reply the backend makes must pass the core's own checks, and
// every signature the core makes must pass the backend's.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/api.hpp"
#include "wallet-core/wallet_core.hpp"
#include "wallet-core/zarvo_transfer.hpp"
#include "zarvo_testing/files.hpp"
#include "zarvo_testing/local_backend.hpp"

namespace {

using base::https::Method;
using desktop::Api;
using zarvo_testing::LocalBackend;
using zarvo_wallet_core::AuthRequest;
using zarvo_wallet_core::LocalStatus;
using zarvo_wallet_core::WalletCore;
namespace wire = zarvo_wallet_core::wire;
using namespace std::chrono_literals;

// Every case creates its fresh wallet with this password in SetUp.
constexpr std::string_view PASSWORD = "local backend password";
// The recipient of every transfer in both transfer cases.
constexpr std::string_view PAYEE = "0x00000000000000000000000000000000000000b0";

// The value of a successful result; a failure ends the test with its code.
template <class T, class E>
T ok(std::expected<T, E> result) {
    if (!result) {
        // An ApiError keeps its code in a field. Any other error type is turned into a string
        // directly.
        if constexpr (std::is_same_v<E, desktop::ApiError>) {
            throw std::runtime_error(std::string(result.error().code));
        } else {
            throw std::runtime_error(std::string(result.error()));
        }
    }
    // For a void result there is nothing to return, so the same helper also serves calls such as
    // export_backup.
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Lets a reply from the backend client be handed to core methods that take a byte span.
std::span<const std::uint8_t> bytes(const base::Secret& s) {
    return s.bytes();
}

class CoreAgainstLocalBackend : public zarvo_testing::TempDirTest {
  protected:
    // One backend serves the whole suite, so state one case leaves behind is seen by later cases.
    // With "--draft-polls 2", the prepare case expects its draft on the third poll.
    static void SetUpTestSuite() {
        ASSERT_TRUE(base::https::global_init());
        s_backend = std::make_unique<LocalBackend>(
            std::vector<std::string>{"--step-ms", "0", "--draft-polls", "2"});
        ASSERT_TRUE(s_backend->ok());
    }
    // Destroys the shared backend once, after the last case.
    static void TearDownTestSuite() { s_backend.reset(); }

    // Each case gets a new client for the backend's origin and CA, a new store under its own temp
    // directory, and a newly created wallet. The backup is exported before any case step runs.
    void SetUp() override {
        TempDirTest::SetUp();
        m_api.emplace(ok(Api::create({s_backend->origin(), LocalBackend::ca_pem(), {10s, 30s}})));
        m_core.emplace(ok(WalletCore::open(m_dir / "store")));
        m_address = ok(m_core->create(base::Secret(PASSWORD)));
        ok(m_core->export_backup(m_dir / "backup.json"));
    }

    // An authenticated GET with no body. It uses the token the core put in the request and returns
    // the raw reply for the caller to unwrap.
    Api::Reply get(const AuthRequest& request, std::string_view path) const {
        return m_api->request(Method::get, path, request.token.text(), std::nullopt);
    }

    // The steps must run in this order, since each one needs the previous one's output. The
    // challenge is posted without a token, the core signs the challenge bytes, and the session
    // from verify is accepted against the same login.
    void sign_in() {
        const auto login = ok(m_core->begin_login());
        const auto challenge =
            ok(m_api->post("/v1/auth/challenge", std::nullopt, {{"address", login.address}}));
        const auto verify = ok(m_core->sign_challenge(login, bytes(challenge)));
        const auto session = ok(m_api->post("/v1/auth/verify", std::nullopt, to_json(verify)));
        ok(m_core->accept_session(login, bytes(session)));
    }

    // The private-token chain of a refresh: profile, balance, history, the pending lookups.
    void refresh_zarvo() {
        const auto request = ok(m_core->zarvo_request());
        const auto profile = ok(get(request, "/v1/zarvo/profile"));
        const auto balance = ok(get(request, "/v1/zarvo/balance"));
        const auto history = ok(get(request, "/v1/zarvo/history"));
        std::vector<zarvo_wallet_core::zarvo::OperationZ> looked_up;
        // The ids come from the core under the request's ticket. The core reads each lookup reply
        // before the snapshot call, because that call takes all the replies together.
        for (const auto& id : m_core->zarvo_pending(request.ticket)) {
            const auto body = ok(get(request, "/v1/zarvo/operations/" + id));
            looked_up.push_back(ok(m_core->read_zarvo_operation(request, id, bytes(body))));
        }
        ok(m_core->accept_zarvo_snapshot(request, bytes(profile), bytes(balance), bytes(history),
                                         std::move(looked_up)));
    }

    // Each call moves the backend's state on by one step. Both transfer cases call it twice to get
    // from Queued to Confirmed.
    void advance() const {
        EXPECT_TRUE(s_backend->control(Method::post, "/control/advance").is_object());
    }

    // Static and shared by all cases. The per-case members are optional because they can only be
    // built in SetUp, after TempDirTest::SetUp has made m_dir.
    static std::unique_ptr<LocalBackend> s_backend;
    std::optional<Api> m_api;
    std::optional<WalletCore> m_core;
    std::string m_address;
};
std::unique_ptr<LocalBackend> CoreAgainstLocalBackend::s_backend;

TEST_F(CoreAgainstLocalBackend, PrivateTokenTransferGoesFromPrepareToConfirmed) {
    sign_in();
    // Two coins of 100000 and 250000 base units, which the snapshot at the next check shows as
    // 350000.
    ASSERT_TRUE(s_backend
                    ->control(Method::post, "/control/fund",
                              {{"address", m_address}, {"z", {100'000, 250'000}}})
                    .is_object());
    refresh_zarvo();
    EXPECT_EQ(m_core->snapshot().zarvo.balance, "350000");

    // The amount "30.5" becomes 305000 base units in the draft, that is 30.5 × 10^4.
    auto prepare = ok(m_core->begin_zarvo_prepare(
        {wire::Kind::Private, std::nullopt, std::string(PAYEE), "30.5"}));
    const auto announced =
        ok(m_api->post("/v1/zarvo/prepare", prepare.request.token.text(), to_json(prepare.body)));
    // The backend echoes back the operation id that the core chose at prepare.
    EXPECT_EQ(announced.text(), R"({"operationId":")" + prepare.operation_id + R"("})");

    // The backend answers "not ready" twice, then the coins: 250000 to spend, 305000 to pay.
    const std::string draft_path = "/v1/zarvo/drafts/" + prepare.operation_id;
    std::optional<zarvo_wallet_core::DraftView> draft;
    int polls = 0;
    // The core's finalize gives no draft while the backend still answers not ready. The cap of 5
    // keeps a backend that never gets ready from looping forever.
    while (!draft && polls < 5) {
        ++polls;
        const auto reply = ok(get(prepare.request, draft_path));
        draft =
            ok(m_core->finalize_zarvo_draft(prepare.request, prepare.operation_id, bytes(reply)));
    }
    ASSERT_TRUE(draft);
    // Two not-ready replies, then the draft: 2 + 1 = 3 polls.
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(draft->amount_base_units, "305000");

    auto submit = ok(m_core->confirm_zarvo(draft->draft_id));
    // The core checks the submit session before the signed authorization is posted to the draft's
    // submit path.
    ok(m_core->verify_zarvo_submit_session(submit.request));
    ok(m_api->post(draft_path + "/submit", submit.request.token.text(),
                   submit.authorization.to_json()));

    refresh_zarvo();
    auto view = m_core->snapshot().zarvo;
    ASSERT_FALSE(view.operations.empty());
    EXPECT_EQ(view.operations.front().operation_id, prepare.operation_id);
    EXPECT_EQ(view.operations.front().status, LocalStatus::Queued);
    // While Queued, the operation is still pending, so the next refresh will look up exactly this
    // one id.
    EXPECT_EQ(m_core->zarvo_pending(ok(m_core->zarvo_request()).ticket).size(), 1u);

    advance();
    advance();
    refresh_zarvo();
    view = m_core->snapshot().zarvo;
    EXPECT_EQ(view.operations.front().status, LocalStatus::Confirmed);
    EXPECT_TRUE(view.operations.front().transaction_hash);
    // Once the operation is Confirmed, nothing is pending, so a later refresh makes no operation
    // lookups.
    EXPECT_TRUE(m_core->zarvo_pending(ok(m_core->zarvo_request()).ticket).empty());
    // 100000 + 250000 − 305000 = 45000.
    EXPECT_EQ(view.balance, "45000");  // the change of the two coins spent
}

TEST_F(CoreAgainstLocalBackend, MultiAssetTransfersAreAcceptedAndReconciled) {
    sign_in();
    ASSERT_TRUE(s_backend
                    ->control(Method::post, "/control/fund",
                              {{"address", m_address},
                               {"native", "3000000000000000000"},
                               {"group", "9000000000000000000"}})
                    .is_object());
    // The profile must be accepted first, because the group id used by the private case is read
    // from its groups.
    const auto profile_request = ok(m_core->profile_request());
    ok(m_core->accept_profile(profile_request, bytes(ok(get(profile_request, "/v1/profile")))));
    const auto balances_request = ok(m_core->balances_request());
    ok(m_core->accept_balances(balances_request, bytes(ok(get(balances_request, "/v1/balances")))));
    const auto group_id = m_core->snapshot().profile->groups.at(0).id;

    struct Case {
        wire::Kind kind;
        std::optional<std::string> group;
        const char* path;
    };
    // A native transfer and a private transfer in the profile's first group, each posted to its
    // own submission path.
    const Case cases[] = {{wire::Kind::Native, std::nullopt, "/v1/operations/native"},
                          {wire::Kind::Private, group_id, "/v1/operations/private"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto prepare =
            ok(m_core->begin_prepare({c.kind, c.group, std::string(PAYEE), "1.25"}));
        const auto prepared = ok(
            m_api->post("/v1/transfers/prepare", prepare.auth.token.text(), to_json(prepare.body)));
        const auto draft = ok(m_core->finalize_draft(prepare.auth, bytes(prepared)));
        const auto confirmed = ok(m_core->confirm(draft.draft_id));
        const auto submit = ok(m_core->submission(confirmed.operation_id));
        const auto reply =
            ok(m_api->post(c.path, submit.auth.token.text(), to_json(submit.submission)));
        // The reply to the submission itself reconciles the operation to Queued.
        EXPECT_EQ(ok(m_core->reconcile_operation(submit.auth, bytes(reply))).status,
                  LocalStatus::Queued);

        advance();
        advance();
        // After two advances, a fresh authenticated lookup of the same operation id reconciles it
        // to Confirmed.
        const auto lookup = ok(m_core->operation_request(confirmed.operation_id));
        const auto looked = ok(get(lookup, "/v1/operations/" + confirmed.operation_id));
        EXPECT_EQ(ok(m_core->reconcile_operation(lookup, bytes(looked))).status,
                  LocalStatus::Confirmed);
    }
    const auto again = ok(m_core->balances_request());
    ok(m_core->accept_balances(again, bytes(ok(get(again, "/v1/balances")))));
    const auto balances = m_core->snapshot().balances;
    // Each transfer takes 1.25 tokens at 18 decimals, so the native balance is 3.0 − 1.25 = 1.75
    // and the group balance is 9.0 − 1.25 = 7.75.
    EXPECT_EQ(balances->native.balance, "1750000000000000000");
    EXPECT_EQ(balances->private_balances.at(0).balance, "7750000000000000000");
}

TEST_F(CoreAgainstLocalBackend, NewWalletsNeedAnAccessCodeWhenTheBackendAsksForOne) {
    const std::string code(32, 'a');
    ASSERT_TRUE(
        s_backend->control(Method::post, "/control/access-codes", {{"codes", {code}}}).is_object());
    // Posts a challenge for this case's wallet address, with an accessCode field only when one is
    // given.
    const auto challenge = [&](std::optional<std::string> access) {
        base::json::Value body = {{"address", m_address}};
        if (access) body["accessCode"] = *access;
        return m_api->post("/v1/auth/challenge", std::nullopt, body);
    };
    const auto missing = challenge(std::nullopt);
    ASSERT_FALSE(missing);
    // A wallet the backend does not know yet, with no code, is refused as unregistered.
    EXPECT_EQ(missing.error().code, "WALLET_UNREGISTERED");
    const auto wrong = challenge(std::string(32, 'b'));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, "INVALID_ACCESS_CODE");
    // The listed code lets the challenge through.
    EXPECT_TRUE(challenge(code));
    // Empties the code list again, so later cases on the shared backend are not asked for a code.
    ASSERT_TRUE(s_backend
                    ->control(Method::post, "/control/access-codes",
                              {{"codes", base::json::Value::array()}})
                    .is_object());
}

}  // namespace
