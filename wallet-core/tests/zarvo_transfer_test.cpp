/*
 * Tests the private-token transfer flow through WalletCore. begin_zarvo_prepare checks the amount
 * and recipient and opens a draft. finalize_zarvo_draft takes the backend's challenge reply, or
 * none yet. confirm_zarvo saves a pending entry to disk and then signs the authorization.
 * release_expired_zarvo lets go of transfers the backend never received. ZarvoTransferTest signs
 * in and accepts an empty snapshot first, because a prepare needs one, and only one draft or
 * pending transfer may be under way at a time. ZarvoRoadTest drives the whole road on an imported
 * key, with a forked child confirming as if it crashed, and follows the saved entry into a fresh
 * core.
 */
#include "wallet-core/zarvo_transfer.hpp"
#include "sample_values.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "local-signer/canonical.hpp"
#include "store_fixture.hpp"
#include "zarvo_fixture.hpp"

namespace zarvo_wallet_core {
namespace {

using zarvo_testing::bytes_of;

// The test clock starts at this second, so adding 120,000 ms to its wall time reaches an expiry of
// NOW_S + 120. Views report expiries in milliseconds, as (NOW_S + offset) * 1000.
constexpr std::uint64_t NOW_S = 1'700'000'000;
/// The EIP-55 example address: checksummed, its upper-case form and the canonical text.
using samples::CHECKSUMMED;
constexpr std::string_view UPPER = "0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED";
using samples::LOWER;

// A private transfer never carries a group id; setting one, or a different kind, is refused as
// INVALID_ZARVO_REQUEST.
wire::TransferInput private_input(std::string_view recipient, std::string_view amount) {
    return wire::TransferInput{wire::Kind::Private, std::nullopt, std::string(recipient),
                               std::string(amount)};
}

/// The backend's assembly of a prepared transfer of 1.5 Z to `recipient` from a coin of 10 Z,
/// expiring `expires_in` seconds after the test clock's start.
backend::Assembly assembly(const zarvo::ZarvoPrepare& prepared, std::uint64_t expires_in = 120) {
    // The amount is the prepared base units: 1.5 Z is 15000 at four decimals, and the coin of
    // 100000 is 10 Z. The final false is wrong_digest, which the refusal cases set to true.
    // value() needs the recipient to parse; the EXPECT above reports the failure first.
    const auto recipient =
        zarvo_local_signer::restricted::canonical_address(prepared.body.recipient);
    EXPECT_TRUE(recipient);
    return backend::Assembly{prepared.operation_id,
                             test_signer().address(),
                             recipient.value(),
                             prepared.body.amount,
                             "100000",
                             NOW_S + expires_in,
                             false};
}

/// Signed in with a private-token snapshot accepted, so transfers may start.
class ZarvoTransferTest : public ZarvoTest {
  protected:
    void SetUp() override {
        ZarvoTest::SetUp();
        // A prepare with no snapshot since sign-in is refused, so every test starts with an empty
        // accepted history.
        ASSERT_TRUE(accept({}));
    }

    zarvo::ZarvoPrepare prepare(std::string_view amount = "1.5") {
        auto prepared = core().begin_zarvo_prepare(private_input(PAYEE, amount));
        EXPECT_TRUE(prepared) << prepared.error();
        // A failed prepare is only reported by the EXPECT; the move then reads an empty result.
        return std::move(*prepared);
    }

    base::Result<std::optional<DraftView>> finalize(const zarvo::ZarvoPrepare& prepared,
                                                    std::string_view body) {
        return core().finalize_zarvo_draft(prepared.request, prepared.operation_id, bytes_of(body));
    }

    /// A prepared draft whose challenge expiring at `expires_in` was accepted.
    zarvo::ZarvoPrepare assembled(std::uint64_t expires_in = 120) {
        // The default expiry of 120 s is inside the 180 s the finalize tests accept.
        zarvo::ZarvoPrepare prepared = prepare();
        const auto view = finalize(prepared, backend::draft_reply(assembly(prepared, expires_in)));
        EXPECT_TRUE(view && *view) << outcome(view);
        return prepared;
    }
};

TEST_F(ZarvoTransferTest, PrepareTable) {
    struct Case {
        const char* why;
        wire::TransferInput input;
        std::string_view error;  // empty: prepared
        std::string_view amount = "", base_units = "", recipient = "";
    };
    wire::TransferInput native = private_input(PAYEE, "1");
    native.kind = wire::Kind::Native;
    wire::TransferInput grouped = private_input(PAYEE, "1");
    grouped.group_id = "0x" + std::string(64, 'a');
    const std::string spaced_upper = "  " + std::string(UPPER) + "\t";
    // Amounts have four decimals: 12.5 gives 125000 base units, 0.0001 gives 1, and a fifth
    // decimal is refused. 10^74 Z is 10^78 base units, above 2^256 (about 1.16 × 10^77). An
    // all-upper-case address is accepted, but mixed case must carry a valid checksum.
    const Case cases[] = {
        {"12.5 Z", private_input(PAYEE, "12.5"), "", "12.5", "125000", PAYEE},
        {"upper case in spaces", private_input(spaced_upper, "1"), "", "1", "10000", LOWER},
        {"checksummed", private_input(CHECKSUMMED, "0.0001"), "", "0.0001", "1", LOWER},
        {"native", native, "INVALID_ZARVO_REQUEST"},
        {"with a group", grouped, "INVALID_ZARVO_REQUEST"},
        {"five decimals", private_input(PAYEE, "1.00001"), "INVALID_AMOUNT"},
        {"zero", private_input(PAYEE, "0"), "INVALID_AMOUNT"},
        {"2^256 base units or more", private_input(PAYEE, "1" + std::string(74, '0')),
         "integer out of range"},
        {"wrong checksum", private_input("0x5aaeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "1"),
         "INVALID_RECIPIENT_CHECKSUM"},
        {"the wallet itself", private_input(OWNER, "1"), "SELF_TRANSFER"},
        {"zero address", private_input("0x" + std::string(40, '0'), "1"), "INVALID_RECIPIENT"},
        // The amount is checked before the recipient.
        {"both wrong", private_input("nobody", "x"), "INVALID_AMOUNT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto prepared = core().begin_zarvo_prepare(c.input);
        ASSERT_EQ(outcome(prepared), c.error);
        // A refused prepare must leave no draft behind.
        if (!prepared) {
            EXPECT_FALSE(state().draft);
            continue;
        }
        EXPECT_NE(prepared->request.ticket.purpose.as<Purpose::Zarvo>(), nullptr);
        EXPECT_EQ(prepared->body, (zarvo::PrepareZ{prepared->operation_id, std::string(c.recipient),
                                                   std::string(c.base_units)}));
        ASSERT_TRUE(state().draft);
        const zarvo::DraftZ& draft = *state().draft;
        EXPECT_EQ(draft.view, (DraftView{prepared->operation_id, wire::Kind::Private, std::nullopt,
                                         std::nullopt, "Z", std::string(c.recipient),
                                         std::string(c.amount), std::string(c.base_units), 0}));
        EXPECT_EQ(draft.intent.operation_id, prepared->operation_id);
        EXPECT_EQ(draft.intent.amount.to_decimal(), c.base_units);
        // Until a challenge is accepted, the intent's expiry is zero and no challenge is held.
        EXPECT_EQ(draft.intent.expiry, 0u);
        EXPECT_EQ(draft.intent.sender, test_signer().address());
        EXPECT_FALSE(draft.challenge);
        EXPECT_EQ(compact(to_json(prepared->body)),
                  R"({"operationId":")" + prepared->operation_id + R"(","recipient":")" +
                      std::string(c.recipient) + R"(","amount":")" + std::string(c.base_units) +
                      R"("})");
        // Cancelling frees the single draft slot; otherwise the next case would get
        // TRANSFER_PENDING.
        ASSERT_TRUE(core().cancel_zarvo_draft(prepared->operation_id));
    }
}

TEST_F(ZarvoTransferTest, PrepareWaitsForTheSnapshotAndForEveryEarlierTransfer) {
    using Setup = std::function<void()>;
    struct Case {
        const char* why;
        Setup setup;
        std::string_view error;
    };
    // A journal record still Unknown stands for a transfer from the older flow.
    Record legacy;
    legacy.status = LocalStatus::Unknown;
    // A history operation that is still Submitted blocks a new prepare, but a Failed one does not.
    const Case cases[] = {
        {"nothing under way", [] {}, ""},
        {"no snapshot since sign-in",
         [&] {
             Probe::clear_access(core());
             sign_in(core());
         },
         "INVALID_ZARVO_REQUEST"},
        {"a draft never assembled", [&] { prepare(); }, "TRANSFER_PENDING"},
        {"a transfer saved", [&] { state().pending = {saved('a')}; }, "TRANSFER_PENDING"},
        {"an open history operation",
         [&] { ASSERT_TRUE(accept({sent('b', LocalStatus::Submitted)})); }, "TRANSFER_PENDING"},
        {"a final history operation",
         [&] { ASSERT_TRUE(accept({sent('b', LocalStatus::Failed)})); }, ""},
        // The journal is tested first, even with a private-token draft under way.
        {"a journal transfer unknown and a draft",
         [&] {
             prepare();
             Probe::records(core()).push_back(legacy);
         },
         "LEGACY_TRANSFER_PENDING"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.setup();
        EXPECT_EQ(outcome(core().begin_zarvo_prepare(private_input(PAYEE, "1"))), c.error);
        // Clearing, locking and signing in again with an empty snapshot restores the fixture's
        // starting state before the next case.
        Probe::records(core()).clear();
        state().pending.clear();
        core().lock();
        sign_in(core());
        ASSERT_TRUE(accept({}));
    }
}

TEST_F(ZarvoTransferTest, CancelFreesTheSlotForANewPrepare) {
    const zarvo::ZarvoPrepare first = prepare();
    // A wrong id leaves the existing draft in place.
    EXPECT_EQ(outcome(core().cancel_zarvo_draft(backend::operation_id('0'))), "DRAFT_NOT_FOUND");
    EXPECT_TRUE(state().draft);
    const auto cancel = core().cancel_zarvo_draft(first.operation_id);
    ASSERT_TRUE(cancel) << cancel.error();
    // The cancel result is a request whose ticket has the Zarvo purpose.
    EXPECT_NE(cancel->ticket.purpose.as<Purpose::Zarvo>(), nullptr);
    EXPECT_FALSE(state().draft);
    EXPECT_NE(prepare().operation_id, first.operation_id);
}

TEST_F(ZarvoTransferTest, FinalizeRepliesThatChangeNothing) {
    const zarvo::ZarvoPrepare prepared = prepare();
    std::string too_large = R"({"challenge":null})";
    too_large.resize(1'048'577, ' ');
    // An expiry 181 s ahead is refused, but 180 s is accepted at the end, so the window is at most
    // 180 s from now.
    backend::Assembly late = assembly(prepared, 181);
    backend::Assembly lying = assembly(prepared);
    lying.wrong_digest = true;
    backend::Assembly foreign = assembly(prepared);
    // A sender other than the signer's address stands for coins of another wallet.
    foreign.sender = zarvo_local_signer::Address{0x42};
    const AuthRequest lookup = Probe::request(core(), Purpose::Operation{true, "x"});
    struct Case {
        const char* why;
        std::string body;
        std::string_view error;  // empty: not ready yet
        const AuthRequest* request = nullptr;
        std::string draft_id = "";
    };
    // A null or missing challenge, including the one-element array form, means not ready yet: the
    // result holds no view and the draft stays as it was.
    const Case cases[] = {
        {"challenge null", R"({"challenge":null})", ""},
        {"challenge missing", "{}", ""},
        {"array of one null", " [null] ", ""},
        {"body one byte over the limit", too_large, "RESPONSE_TOO_LARGE"},
        {"an extra key", R"({"challenge":null,"x":1})", "INVALID_RESPONSE"},
        {"another draft id", R"({"challenge":null})", "DRAFT_NOT_FOUND", nullptr,
         backend::operation_id('0')},
        {"another purpose", R"({"challenge":null})", "WRONG_TICKET", &lookup},
        {"expiry 181 s ahead", backend::draft_reply(late), "INVALID_ZARVO_ASSEMBLY"},
        {"digest of other coins", backend::draft_reply(lying), "INVALID_ZARVO_ASSEMBLY"},
        {"coins of another wallet", backend::draft_reply(foreign), "INVALID_ZARVO_ASSEMBLY"},
    };
    // After each refusal, the draft's view, expiry and challenge are compared with this copy.
    const zarvo::DraftZ before = *state().draft;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const AuthRequest& request = c.request ? *c.request : prepared.request;
        const std::string_view id = c.draft_id.empty() ? prepared.operation_id : c.draft_id;
        const auto view = core().finalize_zarvo_draft(request, id, bytes_of(c.body));
        EXPECT_EQ(outcome(view), c.error);
        if (view) {
            EXPECT_FALSE(*view);
        }
        ASSERT_TRUE(state().draft);
        EXPECT_EQ(state().draft->view, before.view);
        EXPECT_EQ(state().draft->intent.expiry, 0u);
        EXPECT_FALSE(state().draft->challenge);
    }
    // The draft can still be assembled by a later, valid reply.
    const auto view = finalize(prepared, backend::draft_reply(assembly(prepared, 180)));
    ASSERT_TRUE(view && *view) << outcome(view);
    EXPECT_EQ((*view)->expires_at, static_cast<std::int64_t>(NOW_S + 180) * 1000);
}

// A refused challenge once lost the draft: its expiry stayed in the intent, so the next confirm
// compared it with the earlier, accepted challenge and refused the whole draft.
TEST_F(ZarvoTransferTest, RefusedChallengeAfterAnAcceptedOneKeepsTheDraftConfirmable) {
    // The refused reply must leave the accepted challenge and its expiry untouched, so confirm
    // saves the entry with NOW_S + 120.
    const zarvo::ZarvoPrepare prepared = prepare();
    const backend::Assembly accepted = assembly(prepared, 120);
    ASSERT_TRUE(finalize(prepared, backend::draft_reply(accepted)));
    backend::Assembly refused = assembly(prepared, 150);
    refused.wrong_digest = true;
    EXPECT_EQ(outcome(finalize(prepared, backend::draft_reply(refused))), "INVALID_ZARVO_ASSEMBLY");

    const zarvo::DraftZ& draft = *state().draft;
    EXPECT_EQ(draft.intent.expiry, NOW_S + 120);
    EXPECT_EQ(draft.challenge->expires_at, NOW_S + 120);
    EXPECT_EQ(draft.view.expires_at, static_cast<std::int64_t>(NOW_S + 120) * 1000);
    const auto submit = core().confirm_zarvo(prepared.operation_id);
    ASSERT_TRUE(submit) << submit.error();
    EXPECT_EQ(state().pending.at(0).expires_at, NOW_S + 120);
}

TEST_F(ZarvoTransferTest, LaterValidChallengeReplacesTheEarlierOne) {
    const zarvo::ZarvoPrepare prepared = prepare();
    // A second valid reply replaces the first: the 170 s expiry wins over 60 s.
    ASSERT_TRUE(finalize(prepared, backend::draft_reply(assembly(prepared, 60))));
    const auto view = finalize(prepared, backend::draft_reply(assembly(prepared, 170)));
    ASSERT_TRUE(view && *view);
    EXPECT_EQ((*view)->expires_at, static_cast<std::int64_t>(NOW_S + 170) * 1000);
    EXPECT_EQ(state().draft->challenge->expires_at, NOW_S + 170);
}

TEST_F(ZarvoTransferTest, ConfirmSavesThenHandsOutTheAuthorization) {
    const zarvo::ZarvoPrepare prepared = assembled(120);
    const zarvo::DraftZ draft = *state().draft;
    const auto submit = core().confirm_zarvo(prepared.operation_id);
    ASSERT_TRUE(submit) << submit.error();
    EXPECT_FALSE(state().draft);

    // The entry holds base units, the wall time as createdAt and the challenge's expiry in
    // seconds. The file on disk must hold the same entry bound to OWNER.
    const zarvo::Saved entry{prepared.operation_id, std::string(PAYEE), "15000",
                             backend::rfc3339(m_clock->wall), NOW_S + 120};
    EXPECT_EQ(state().pending, std::vector{entry});
    const auto file = zarvo::parse_journal(pending_file());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pending, std::vector{entry});
    EXPECT_EQ(file->address, OWNER);

    // The authorization must equal the test signer's own signature over the draft's intent and
    // challenge at NOW_S.
    const auto expected = test_signer().sign_noto_transfer(draft.intent, *draft.challenge, NOW_S);
    ASSERT_TRUE(expected);
    EXPECT_EQ(submit->authorization.to_json(), expected->to_json());
    EXPECT_TRUE(core().verify_zarvo_submit_session(submit->request));

    // The saved transfer is checked before the draft, and shown until the history has it.
    EXPECT_EQ(outcome(core().confirm_zarvo(prepared.operation_id)), "TRANSFER_PENDING");
    EXPECT_EQ(core().zarvo_pending(submit->request.ticket),
              std::vector<std::string>{prepared.operation_id});
    const auto shown = core().snapshot().zarvo.operations;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].status, LocalStatus::Unknown);
    EXPECT_EQ(shown[0].amount, "15000");

    // Locking empties the pending list for the old ticket. After signing in again, that ticket is
    // stale.
    core().lock();
    EXPECT_TRUE(core().zarvo_pending(submit->request.ticket).empty());
    EXPECT_EQ(outcome(core().verify_zarvo_submit_session(submit->request)), "LOCKED");
    sign_in(core());
    EXPECT_EQ(outcome(core().verify_zarvo_submit_session(submit->request)), "STALE_TICKET");
}

TEST_F(ZarvoTransferTest, ConfirmFailuresDropTheDraft) {
    using Setup = std::function<std::string(const zarvo::ZarvoPrepare&)>;
    struct Case {
        const char* why;
        bool assemble;
        Setup setup;  // returns the id to confirm
        std::string_view error;
    };
    const auto same = [](const zarvo::ZarvoPrepare& p) { return p.operation_id; };
    const Case cases[] = {
        {"no challenge accepted yet", false, same, "DRAFT_NOT_FOUND"},
        {"another id", true, [](const auto&) { return backend::operation_id('0'); },
         "DRAFT_NOT_FOUND"},
        {"at the challenge's expiry", true,
         [&](const zarvo::ZarvoPrepare& p) {
             // Exactly at the expiry, 120,000 ms after the start, confirm refuses with
             // DRAFT_EXPIRED; one millisecond earlier it succeeds.
             m_clock->wall += 120'000;
             return p.operation_id;
         },
         "DRAFT_EXPIRED"},
        {"a second before it", true,
         [&](const zarvo::ZarvoPrepare& p) {
             m_clock->wall += 119'999;
             return p.operation_id;
         },
         ""},
    };
    const std::int64_t start = m_clock->wall;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const zarvo::ZarvoPrepare prepared = c.assemble ? assembled() : prepare();
        EXPECT_EQ(outcome(core().confirm_zarvo(c.setup(prepared))), c.error);
        // Success or failure, confirm always drops the draft, and only success leaves one pending
        // entry.
        EXPECT_FALSE(state().draft);
        EXPECT_EQ(state().pending.size(), c.error.empty() ? 1u : 0u);
        EXPECT_EQ(outcome(core().confirm_zarvo(prepared.operation_id)),
                  c.error.empty() ? "TRANSFER_PENDING" : "DRAFT_NOT_FOUND");
        m_clock->wall = start;
        state().pending.clear();
        // Each case restarts from the same clock time with nothing pending.
        ASSERT_TRUE(core().activity());
    }
}

TEST_F(ZarvoTransferTest, FailedPendingWriteKeepsTheTransferAndBlocksTheStore) {
    const zarvo::ZarvoPrepare prepared = assembled();
    // A directory in the file's place makes the save fail after the entry was already added in
    // memory.
    std::filesystem::create_directory(store() / "zarvo-pending.json");
    EXPECT_EQ(outcome(core().confirm_zarvo(prepared.operation_id)), "STORAGE_INVALID");
    ASSERT_EQ(state().pending.size(), 1u);
    EXPECT_EQ(state().pending[0].id, prepared.operation_id);
    EXPECT_TRUE(Probe::storage_blocked(core()));

    // Even with the in-memory list emptied, the blocked store keeps refusing prepare and confirm
    // until it is reopened.
    state().pending.clear();
    EXPECT_EQ(outcome(core().begin_zarvo_prepare(private_input(PAYEE, "1"))),
              "STORAGE_BLOCKED_REOPEN_REQUIRED");
    EXPECT_EQ(outcome(core().confirm_zarvo(prepared.operation_id)),
              "STORAGE_BLOCKED_REOPEN_REQUIRED");
    // A blocked store still lets a draft go.
    EXPECT_EQ(outcome(core().cancel_zarvo_draft(prepared.operation_id)), "DRAFT_NOT_FOUND");
}

// The submission of a confirmed transfer never reached the backend, so every lookup of it
// answers 404 "NOT_FOUND": it is kept until its authorization is more than ten minutes past its
// expiry, then released as failed, and a new transfer may start.
TEST_F(ZarvoTransferTest, UnreceivedTransferIsReleasedTenMinutesAfterItsAuthorizationExpired) {
    const zarvo::ZarvoPrepare prepared = assembled();
    ASSERT_TRUE(core().confirm_zarvo(prepared.operation_id));
    const std::vector<std::string> not_found{prepared.operation_id};
    const std::int64_t expiry_ms = static_cast<std::int64_t>(NOW_S + 120) * 1000;
    struct Case {
        const char* why;
        std::int64_t now;
        bool released;
    };
    // The entry is kept up to and including 600,000 ms past its expiry and released one
    // millisecond later. The cases run in time order, so the same entry is carried into the last
    // case.
    const Case cases[] = {
        {"before the expiry", expiry_ms - 1, false},
        {"exactly ten minutes past it", expiry_ms + 600'000, false},
        {"one millisecond more", expiry_ms + 600'001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_clock->wall = c.now;
        // Unlocked and signed in again after the idle lock, then the refresh's last step: the
        // snapshot (whose history lacks the transfer) and the release, under one request.
        sign_in(core());
        const AuthRequest request = zarvo_request();
        const std::string profile = compact(backend::zarvo_profile(OWNER));
        const std::string balance = backend::zarvo_balance("100000");
        const std::string history = backend::zarvo_history({});
        ASSERT_TRUE(core().accept_zarvo_snapshot(request, bytes_of(profile), bytes_of(balance),
                                                 bytes_of(history), {}));
        ASSERT_TRUE(core().release_expired_zarvo(request, not_found));

        EXPECT_EQ(state().pending.empty(), c.released);
        EXPECT_EQ(core().has_pending_operations(), !c.released);
        const auto operations = core().snapshot().zarvo.operations;
        ASSERT_EQ(operations.size(), 1u);
        EXPECT_EQ(operations[0].operation_id, prepared.operation_id);
        // A released entry stays visible as Failed, and a new prepare is then allowed.
        EXPECT_EQ(operations[0].status, c.released ? LocalStatus::Failed : LocalStatus::Unknown);
        EXPECT_EQ(outcome(core().begin_zarvo_prepare(private_input(PAYEE, "1"))),
                  c.released ? "" : "TRANSFER_PENDING");
    }
    // The pending file, read as the next opening of the store reads it, holds nothing.
    m_core.reset();
    const auto storage = storage::Storage::open(store());
    ASSERT_TRUE(storage) << storage.error();
    const auto reopened = zarvo::StateZ::open(*storage, OWNER);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_TRUE(reopened->pending.empty());
}

TEST_F(ZarvoTransferTest, OperationsNeedAccessAndTheMode) {
    const zarvo::ZarvoPrepare prepared = prepare();
    // Without the token, cancel and confirm refuse and the draft is kept. Without access, prepare
    // asks for login, and once locked even cancel refuses.
    state().token.reset();
    EXPECT_EQ(outcome(core().cancel_zarvo_draft(prepared.operation_id)), "ZARVO_UNAVAILABLE");
    EXPECT_EQ(outcome(core().confirm_zarvo(prepared.operation_id)), "ZARVO_UNAVAILABLE");
    EXPECT_TRUE(state().draft);
    Probe::clear_access(core());
    EXPECT_EQ(outcome(core().begin_zarvo_prepare(private_input(PAYEE, "1"))), "LOGIN_REQUIRED");
    core().lock();
    EXPECT_EQ(outcome(core().cancel_zarvo_draft(prepared.operation_id)), "LOCKED");
}

/// The whole road on a store made by importing the suite's key file.
class ZarvoRoadTest : public StoreTest {
  protected:
    using Probe = WalletCoreProbe;

    // The sign-in challenge is valid for 60 s, and the session expires 30 minutes (1,800,000 ms)
    // after the clock's wall time.
    void sign_in(WalletCore& core) {
        const auto login = core.begin_login();
        ASSERT_TRUE(login) << login.error();
        const std::string challenge =
            backend::siwe_challenge(signer().address(), m_clock->wall, 60'000);
        ASSERT_TRUE(core.sign_challenge(*login, bytes_of(challenge)));
        const std::string reply =
            backend::session_reply(backend::TOKEN, m_clock->wall + 1'800'000, s_owner);
        ASSERT_TRUE(core.accept_session(*login, bytes_of(reply)));
    }

    // The snapshot pairs a profile and a balance of 100000 with the history and any operations
    // looked up one by one.
    void accept(WalletCore& core, const AuthRequest& request,
                const std::vector<zarvo::OperationZ>& history,
                std::vector<zarvo::OperationZ> looked_up = {}) {
        const std::string profile = compact(backend::zarvo_profile(s_owner));
        const std::string balance = backend::zarvo_balance("100000");
        const std::string body = backend::zarvo_history(history);
        ASSERT_TRUE(core.accept_zarvo_snapshot(request, bytes_of(profile), bytes_of(balance),
                                               bytes_of(body), std::move(looked_up)));
    }

    std::string pending_file() { return zarvo_testing::file_text(store() / "zarvo-pending.json"); }
};

TEST_F(ZarvoRoadTest, ConfirmedTransferSurvivesACrashUntilTheHistoryShowsItFinal) {
    // The key file is planted with mode 0600 so it can be imported.
    zarvo_testing::plant_file(m_dir / "backup.json", key_text(), 0600);
    std::string operation_id;
    zarvo::Saved entry;
    {
        auto core = open().value();
        ASSERT_EQ(core.import(m_dir / "backup.json", password()), s_owner);
        sign_in(core);
        const auto request = core.zarvo_request();
        ASSERT_TRUE(request);
        EXPECT_TRUE(core.zarvo_pending(request->ticket).empty());
        accept(core, *request, {});

        auto prepared = core.begin_zarvo_prepare(private_input(zarvo_testing::PAYEE, "1.5"));
        ASSERT_TRUE(prepared) << prepared.error();
        operation_id = prepared->operation_id;
        const auto not_ready = core.finalize_zarvo_draft(prepared->request, operation_id,
                                                         bytes_of(R"({"challenge":null})"));
        ASSERT_TRUE(not_ready && !*not_ready) << outcome(not_ready);
        const backend::Assembly assembly{
            operation_id,
            signer().address(),
            zarvo_local_signer::restricted::canonical_address(zarvo_testing::PAYEE).value(),
            "15000",
            "100000",
            NOW_S + 120,
            false};
        const auto ready = core.finalize_zarvo_draft(prepared->request, operation_id,
                                                     bytes_of(backend::draft_reply(assembly)));
        ASSERT_TRUE(ready && *ready) << outcome(ready);

        // The child confirms and ends at once, as in a crash right after the authorization was
        // handed out: whatever it leaves on disk is all the next opening gets.
        const pid_t child = ::fork();
        if (child == 0) ::_exit(core.confirm_zarvo(operation_id) ? 0 : 1);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        entry = zarvo::Saved{operation_id, std::string(zarvo_testing::PAYEE), "15000",
                             backend::rfc3339(m_clock->wall), NOW_S + 120};
    }

    // The pending entry is loaded from the file when the store opens, before any unlock.
    auto core = open().value();
    EXPECT_EQ(Probe::zarvo(core).pending, std::vector{entry});
    auto job = core.begin_unlock();
    ASSERT_TRUE(job) << job.error();
    ASSERT_TRUE(core.finish_unlock(std::move(*job).decrypt(password())));
    sign_in(core);
    const auto request = core.zarvo_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(core.zarvo_pending(request->ticket), std::vector{operation_id});

    // Not in the history yet: shown first as unknown, still pending.
    accept(core, *request, {});
    EXPECT_EQ(core.snapshot().zarvo.operations.at(0).operation_id, operation_id);
    EXPECT_EQ(Probe::zarvo(core).pending.size(), 1u);

    const zarvo::OperationZ confirmed =
        backend::operation(operation_id, LocalStatus::Confirmed, zarvo::Direction::Outgoing,
                           s_owner, std::string(zarvo_testing::PAYEE), "15000");
    const std::string looked_up = compact(to_json(confirmed));
    // The confirmed operation is read through read_zarvo_operation and passed as a looked-up
    // operation together with a history that shows it final. Together they release the entry from
    // memory and from the file.
    const auto read = core.read_zarvo_operation(*request, operation_id, bytes_of(looked_up));
    ASSERT_TRUE(read) << read.error();
    accept(core, *request, {confirmed}, {*read});
    EXPECT_TRUE(Probe::zarvo(core).pending.empty());
    const auto file = zarvo::parse_journal(pending_file());
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->pending.empty());
    // Only the history copy remains, so the transfer is not listed twice.
    EXPECT_EQ(core.snapshot().zarvo.operations, std::vector{confirmed});
}

}  // namespace
}  // namespace zarvo_wallet_core
