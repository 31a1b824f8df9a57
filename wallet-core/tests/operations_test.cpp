/*
 * Exercises the wallet core's journal of signed transfers, from confirming a draft to its final
 * backend report. A confirmed draft becomes one Record. Its signed submission goes out at most
 * once until the record is reconciled, and a lookup ticket from operation_request decides whether
 * it may be resent. Reports move a record forward by time and never change a final one. Probe
 * reaches into the core's records, its in-flight set and its private-token state, so cases can
 * plant a journal directly. Reopening the store checks that what reached disk passes a fresh load.
 */
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "transfer_fixture.hpp"
#include "zarvo_fixture.hpp"

namespace zarvo_wallet_core {
namespace {

using wire::RemoteStatus;

// An operation or draft id that no record or draft in these tests carries, used wherever a call
// must answer that nothing matches.
constexpr const char* UNKNOWN_ID = "6f1c1f5e-8b1a-4c8e-9d2e-0a4b3c2d1e0f";

/// An RFC 3339 time on the test day, `minute` minutes past 22:00 UTC.
std::string at(int minute) {
    // The text is 20 characters plus the terminator. Minutes here stay between 5 and 30, so %02d
    // always gives two digits and a valid time.
    char text[32];
    // at(5) ends in "22:05:00Z" and at(20) ends in "22:20:00Z", so a larger minute is a later
    // report time in the older/newer cases below.
    std::snprintf(text, sizeof text, "2023-11-14T22:%02d:00Z", minute);
    return text;
}

// Adds helpers that serialize submissions and reports to compact JSON text, so payloads compare by
// their exact bytes.
class OperationsTest : public TransferTest {
  protected:
    // Two submissions with equal text carry the same signed bytes. Declaring this overload hides
    // the base class ones, which the using line brings back.
    static std::string text_of(const wire::Submission& submission) {
        return compact(wire::to_json(submission));
    }
    using TransferTest::text_of;

    // Gets a lookup ticket for a record through the core, unwrapped by zarvo_testing::must.
    static AuthRequest lookup(WalletCore& core, const std::string& operation_id) {
        return zarvo_testing::must(core.operation_request(operation_id));
    }

    // Builds a backend report of `record` at the given status, time and receipt id, as the text a
    // reply body would hold.
    static std::string body_of(const Record& record, RemoteStatus status, int minute,
                               std::optional<std::string> receipt) {
        return text_of(report(record, status, at(minute), std::move(receipt)));
    }
};

TEST_F(OperationsTest, NativeTransferFromConfirmationToItsFinalReport) {
    // Declared outside the inner scope so the id survives the core's destruction and can be
    // matched against the reopened journal.
    std::string operation_id;
    {
        auto core = signed_in_core();
        accept(core, profile());
        const DraftView draft_view = draft(core, native_input());
        const auto first = core.confirm(draft_view.draft_id);
        ASSERT_TRUE(first) << first.error();
        // A second confirm of the same draft gives an equal view and adds no second record.
        const auto again = core.confirm(draft_view.draft_id);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(*again, *first);
        ASSERT_EQ(Probe::records(core).size(), 1u);
        const Record& record = Probe::records(core).front();
        operation_id = first->operation_id;
        // A native transfer knows its transaction hash at signing, which the view then shows.
        ASSERT_TRUE(record.expected_hash);
        // Until the backend reports a hash, the view shows the one that was signed.
        EXPECT_EQ(*first, (OperationView{operation_id, draft_view, LocalStatus::Saved,
                                         record.expected_hash, std::nullopt, std::nullopt}));

        // The first submission hands the payload out. Until a lookup settles it, later calls
        // refuse with RECONCILE_REQUIRED.
        const auto sent = core.submission(operation_id);
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_EQ(sent->submission, record.submission);
        const auto* purpose = sent->auth.ticket.purpose.as<Purpose::Operation>();
        ASSERT_NE(purpose, nullptr);
        // lookup is false on a submission ticket and true on one from operation_request, which is
        // what operation_not_found checks.
        EXPECT_FALSE(purpose->lookup);
        EXPECT_EQ(purpose->operation_id, operation_id);
        EXPECT_EQ(core.submission(operation_id).error(), "RECONCILE_REQUIRED");
        // "Not found" in answer to a submission proves nothing.
        EXPECT_EQ(core.operation_not_found(sent->auth).error(), "LOOKUP_REQUIRED");
        EXPECT_EQ(record.status, LocalStatus::Saved);
        EXPECT_EQ(core.submission(operation_id).error(), "RECONCILE_REQUIRED");

        // A lookup answered "not found" lets the same signed bytes go out once more.
        const AuthRequest looked_up = lookup(core, operation_id);
        // A lookup's "not found" moves a Saved record to Unknown and allows one more submission.
        ASSERT_TRUE(core.operation_not_found(looked_up));
        EXPECT_EQ(record.status, LocalStatus::Unknown);
        const auto resent = core.submission(operation_id);
        ASSERT_TRUE(resent) << resent.error();
        // Equal text shows the resent payload is the stored signed submission, not a newly signed
        // one.
        EXPECT_EQ(text_of(resent->submission), text_of(sent->submission));
        EXPECT_EQ(core.submission(operation_id).error(), "RECONCILE_REQUIRED");

        // A Confirmed report at minute 10 with the signed hash makes the record final.
        const auto done = core.reconcile_operation(
            looked_up, bytes(body_of(record, RemoteStatus::Confirmed, 10, record.expected_hash)));
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->status, LocalStatus::Confirmed);
        // A different final status for a final record is refused, even when it comes on the resent
        // submission's ticket.
        EXPECT_EQ(core.reconcile_operation(resent->auth, bytes(body_of(record, RemoteStatus::Failed,
                                                                       20, record.expected_hash)))
                      .error(),
                  "FINAL_STATUS_CONFLICT");
        // A later but non-final Queued report is ignored by a final record, and the same view
        // comes back.
        const auto late = core.reconcile_operation(
            looked_up, bytes(body_of(record, RemoteStatus::Queued, 30, {})));
        ASSERT_TRUE(late) << late.error();
        EXPECT_EQ(*late, *done);
        // A final record can never be submitted again and no longer counts as pending.
        EXPECT_EQ(core.submission(operation_id).error(), "OPERATION_FINAL");
        EXPECT_FALSE(core.has_pending_operations());
    }
    // The journal on disk passes every check of a fresh opening, signature included.
    auto reopened = open();
    ASSERT_TRUE(reopened) << reopened.error();
    ASSERT_EQ(Probe::records(*reopened).size(), 1u);
    EXPECT_EQ(Probe::records(*reopened).front().operation_id(), operation_id);
    EXPECT_EQ(Probe::records(*reopened).front().status, LocalStatus::Confirmed);
}

TEST_F(OperationsTest, GroupTransferIsSignedAndReverifiedOnOpen) {
    Record signed_record;
    {
        auto core = signed_in_core();
        accept(core, profile());
        // Unlike the native case, a group transfer has no hash before the backend reports one.
        const OperationView view = confirmed(core, group_input());
        EXPECT_EQ(view.status, LocalStatus::Saved);
        EXPECT_FALSE(view.transaction_hash);
        ASSERT_EQ(Probe::records(core).size(), 1u);
        signed_record = Probe::records(core).front();
        // The group transfer is signed as a PrivateBody bound to the first group's id.
        const auto* body = std::get_if<wire::PrivateBody>(&signed_record.submission);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->group_id, group('a').id);
        EXPECT_FALSE(signed_record.expected_hash);
        // A Saved record counts as pending work.
        EXPECT_TRUE(core.has_pending_operations());
    }
    auto reopened = open();
    ASSERT_TRUE(reopened) << reopened.error();
    ASSERT_EQ(Probe::records(*reopened).size(), 1u);
    // The journal keeps no recipient list of the group.
    signed_record.group->recipients.reset();
    // Apart from the dropped recipients, the reloaded record equals the one signed in memory.
    EXPECT_EQ(Probe::records(*reopened).front(), signed_record);
}

TEST_F(OperationsTest, ConfirmedRecordIsOnDiskBeforeItsViewIsReturned) {
    // The key file is planted before forking, so the child and the parent later sign in against
    // the same store.
    plant("wallet.json", key_text());
    // The child confirms in its own process and leaves through _exit, skipping destructors and
    // exit handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto core = signed_in_core();
        accept(core, profile());
        const auto view = core.confirm(draft(core, native_input()).draft_id);
        // Gone at once: no destructor runs and nothing is flushed after the confirmation.
        ::_exit(view ? 0 : 1);
    }
    int status = 0;
    // Exit status 0 means the child's confirm succeeded. Only then is its journal worth reading.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // A fresh core in the parent sees only what the child's confirm wrote to disk.
    auto core = signed_in_core();
    ASSERT_EQ(Probe::records(core).size(), 1u);
    const Record& record = Probe::records(core).front();
    EXPECT_EQ(record.status, LocalStatus::Saved);
    EXPECT_EQ(record.prepared.kind, wire::Kind::Native);
    // Nothing is in flight after a restart: a lookup must come first.
    EXPECT_EQ(core.submission(record.operation_id()).error(), "RECONCILE_REQUIRED");
    EXPECT_TRUE(core.has_pending_operations());
}

TEST_F(OperationsTest, ReportsMoveAnOpenRecordAndNeverAFinalOne) {
    // What the record holds before the report: no remote report, a Submitted one at minute 10, or
    // a Confirmed one at minute 10.
    enum class Stored { None, Open, Final };
    // `after` and `in_flight_after` are the record's status and in-flight state after the call.
    // `applied` says whether the sent report replaced the stored one.
    struct Case {
        const char* why;
        Stored stored;
        RemoteStatus status;
        int minute;
        std::optional<std::string> receipt;
        const char* code;  // null: success, applied or ignored
        LocalStatus after;
        bool in_flight_after;
        bool applied;
    };
    using enum LocalStatus;
    // The receipt id of the stored report. A matching id is "tx-1", and "tx-2" is another.
    const std::string id = "tx-1";
    // "open, older": the stored report is at minute 10 and a Queued one at minute 5 is older, so
    // it is ignored and the record stays Submitted and in flight. "open, same time": an Unknown
    // report at minute 10 is not older, so it is applied and the record leaves the in-flight set.
    const Case cases[] = {
        {"none, queued", Stored::None, RemoteStatus::Queued, 5, {}, nullptr, Queued, false, true},
        {"none, confirmed", Stored::None, RemoteStatus::Confirmed, 10, id, nullptr, Confirmed,
         false, true},
        {"none, confirmed without receipt id",
         Stored::None,
         RemoteStatus::Confirmed,
         10,
         {},
         "MISSING_RECEIPT_ID",
         Saved,
         true,
         false},
        // A transfer failed before it reached the platform has no receipt id to give.
        {"none, failed without receipt id",
         Stored::None,
         RemoteStatus::Failed,
         10,
         {},
         nullptr,
         Failed,
         false,
         true},
        {"open, older", Stored::Open, RemoteStatus::Queued, 5, id, nullptr, Submitted, true, false},
        {"open, older without receipt id",
         Stored::Open,
         RemoteStatus::Queued,
         5,
         {},
         nullptr,
         Submitted,
         true,
         false},
        {"open, same time", Stored::Open, RemoteStatus::Unknown, 10, id, nullptr, Unknown, false,
         true},
        {"open, newer confirmed", Stored::Open, RemoteStatus::Confirmed, 20, id, nullptr, Confirmed,
         false, true},
        {"open, newer failed", Stored::Open, RemoteStatus::Failed, 20, id, nullptr, Failed, false,
         true},
        {"open, newer without receipt id",
         Stored::Open,
         RemoteStatus::Submitted,
         20,
         {},
         "RECEIPT_ID_MISMATCH",
         Submitted,
         true,
         false},
        {"open, newer with another receipt id", Stored::Open, RemoteStatus::Submitted, 20, "tx-2",
         "RECEIPT_ID_MISMATCH", Submitted, true, false},
        {"final, older", Stored::Final, RemoteStatus::Queued, 5, id, nullptr, Confirmed, false,
         false},
        {"final, newer not final", Stored::Final, RemoteStatus::Submitted, 20, id, nullptr,
         Confirmed, false, false},
        {"final, same final", Stored::Final, RemoteStatus::Confirmed, 20, id, nullptr, Confirmed,
         false, false},
        {"final, other final", Stored::Final, RemoteStatus::Failed, 20, id, "FINAL_STATUS_CONFLICT",
         Confirmed, false, false},
        {"final, final without receipt id",
         Stored::Final,
         RemoteStatus::Confirmed,
         20,
         {},
         "MISSING_RECEIPT_ID",
         Confirmed,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto core = signed_in_core();
        // A private-token record of group 'a', so receipt ids take part in matching reports.
        Record record = zarvo_testing::private_record(signer(), group('a'), 1);
        if (c.stored != Stored::None) {
            const bool final = c.stored == Stored::Final;
            // Stored reports sit at minute 10, so case minutes 5, 10 and 20 fall before, on and
            // after them.
            record.remote = report(
                record, final ? RemoteStatus::Confirmed : RemoteStatus::Submitted, at(10), id);
            record.status = final ? Confirmed : Submitted;
        }
        // A copy of the stored report, which must remain when the sent one is not applied.
        const std::optional<wire::RemoteOperation> stored = record.remote;
        const std::string operation_id = record.operation_id();
        // Replaces the journal with just this record. A non-final record is marked in flight, as
        // if submitted.
        Probe::records(core) = {record};
        if (c.stored != Stored::Final) Probe::in_flight(core).insert(operation_id);

        // The report is sent as serialized text, so it passes through the same parsing as a real
        // reply.
        const wire::RemoteOperation sent = report(record, c.status, at(c.minute), c.receipt);
        const auto view =
            core.reconcile_operation(lookup(core, operation_id), bytes(text_of(sent)));
        if (c.code == nullptr) {
            ASSERT_TRUE(view) << view.error();
            EXPECT_EQ(view->status, c.after);
        } else {
            ASSERT_FALSE(view);
            EXPECT_EQ(view.error(), c.code);
        }
        const Record& now = Probe::records(core).front();
        EXPECT_EQ(now.status, c.after);
        // An applied report is stored as sent. Otherwise the record keeps exactly what it had.
        EXPECT_EQ(now.remote, c.applied ? std::optional(sent) : stored);
        EXPECT_EQ(Probe::in_flight(core).contains(operation_id), c.in_flight_after);
    }
}

TEST_F(OperationsTest, FailureWithoutHashOrReceiptIdIsFinalAndFreesTheStream) {
    struct Case {
        const char* why;
        wire::TransferInput input;
        const char* confirmed_without;  // the refusal of a confirmation without them
    };
    const Case cases[] = {
        {"native transfer never broadcast", native_input(), "HASH_MISMATCH"},
        {"group transfer that never reached the platform", group_input(), "MISSING_RECEIPT_ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from an empty journal, so only its own record is loaded on reopening.
        std::filesystem::remove(store() / "journal.json");
        {
            auto core = signed_in_core();
            accept(core, profile());
            const std::string id = confirmed(core, c.input).operation_id;
            const Record& record = Probe::records(core).front();
            const AuthRequest looked_up = lookup(core, id);
            // Without a hash or receipt id, a Confirmed report is refused: HASH_MISMATCH for the
            // native transfer, MISSING_RECEIPT_ID for the group one.
            EXPECT_EQ(core.reconcile_operation(
                              looked_up,
                              bytes(body_of(record, RemoteStatus::Confirmed, 10, std::nullopt)))
                          .error(),
                      c.confirmed_without);
            // The refusal leaves the record Saved.
            EXPECT_EQ(record.status, LocalStatus::Saved);

            // A Failed report needs neither, since such a transfer may never have reached the
            // platform.
            const auto failed = core.reconcile_operation(
                looked_up, bytes(body_of(record, RemoteStatus::Failed, 10, std::nullopt)));
            ASSERT_TRUE(failed) << failed.error();
            EXPECT_EQ(failed->status, LocalStatus::Failed);
            // The failed record is final, so no work is pending and a new transfer may be
            // prepared.
            EXPECT_FALSE(core.has_pending_operations());
            EXPECT_FALSE(core.snapshot().zarvo.legacy_pending);
            const auto next = core.begin_prepare(c.input);
            EXPECT_TRUE(next) << next.error();
        }
        // The failed record passes every check of a fresh opening.
        auto reopened = open();
        ASSERT_TRUE(reopened) << reopened.error();
        ASSERT_EQ(Probe::records(*reopened).size(), 1u);
        EXPECT_EQ(Probe::records(*reopened).front().status, LocalStatus::Failed);
    }
}

TEST_F(OperationsTest, ConfirmNeedsTheCurrentUnexpiredDraftAndAFreeStream) {
    using Between = std::function<void(WalletCore&, const DraftView&)>;
    struct Case {
        const char* why;
        Between between;
        const char* code;
        const char* id = nullptr;  // confirmed in place of the draft's id
    };
    // The expiry cases show a draft is usable only strictly before expires_at: 1 ms earlier
    // succeeds, and at it confirm fails.
    const Case cases[] = {
        {"unknown draft id", {}, "DRAFT_NOT_FOUND", UNKNOWN_ID},
        {"1 ms before the expiry",
         [this](WalletCore&, const DraftView& view) { m_clock->wall = view.expires_at - 1; },
         nullptr},
        {"at the expiry",
         [this](WalletCore&, const DraftView& view) { m_clock->wall = view.expires_at; },
         "DRAFT_EXPIRED"},
        {"cancelled",
         [](WalletCore& core, const DraftView& view) {
             ASSERT_TRUE(core.cancel_draft(view.draft_id));
         },
         "DRAFT_NOT_FOUND"},
        {"profile changed",
         [](WalletCore& core, const DraftView&) {
             // Accepting a profile with one group fewer drops the draft made under the old
             // profile.
             wire::Profile changed = profile();
             changed.groups.pop_back();
             accept(core, changed);
         },
         "DRAFT_NOT_FOUND"},
        {"locked", [](WalletCore& core, const DraftView&) { core.lock(); }, "LOCKED"},
        {"locked, unlocked and signed in again",
         [](WalletCore& core, const DraftView&) {
             // Relocking and signing in again with the same key still drops earlier drafts.
             core.lock();
             Probe::install_signer(
                 core, zarvo_testing::must(
                           zarvo_local_signer::UnlockedSigner::decrypt(s_key_file, PASSWORD)));
             Probe::set_session(core, SESSION_TOKEN, std::numeric_limits<std::int64_t>::max());
         },
         "DRAFT_NOT_FOUND"},
        {"stream taken meanwhile",
         [](WalletCore& core, const DraftView&) {
             // A record added behind the core's back occupies the stream, so a second confirm is
             // refused.
             Probe::records(core).push_back(zarvo_testing::native_record(signer(), 0));
         },
         "OPERATION_PENDING"},
        {"journal full meanwhile",
         [](WalletCore& core, const DraftView&) {
             // 1000 final records in the journal make confirm refuse with HISTORY_FULL.
             Probe::records(core).assign(
                 1000, zarvo_testing::confirmed(zarvo_testing::native_record(signer(), 0)));
         },
         "HISTORY_FULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Earlier cases move the clock, so each case starts again at NOW_MS.
        m_clock->wall = NOW_MS;
        std::filesystem::remove(store() / "journal.json");
        auto core = signed_in_core();
        accept(core, profile());
        const DraftView view = draft(core, native_input());
        if (c.between) c.between(core, view);
        // A refused confirm must neither add a record nor put anything in flight.
        const std::size_t records = Probe::records(core).size();
        const auto confirmed = core.confirm(c.id != nullptr ? c.id : view.draft_id);
        if (c.code == nullptr) {
            EXPECT_TRUE(confirmed) << confirmed.error();
            continue;
        }
        ASSERT_FALSE(confirmed);
        EXPECT_EQ(confirmed.error(), c.code);
        EXPECT_EQ(Probe::records(core).size(), records);
        EXPECT_TRUE(Probe::in_flight(core).empty());
    }
}

TEST_F(OperationsTest, FailedJournalWriteBlocksEveryChangeUntilReopened) {
    {
        auto core = signed_in_core();
        accept(core, profile());
        const DraftView view = draft(core, native_input());
        // Makes the journal write inside the next confirm fail.
        break_journal();
        const auto confirmed = core.confirm(view.draft_id);
        ASSERT_FALSE(confirmed);
        EXPECT_EQ(confirmed.error(), "STORAGE_INVALID");
        // The record stays in memory, but its payload never leaves the core.
        ASSERT_EQ(Probe::records(core).size(), 1u);
        EXPECT_TRUE(Probe::in_flight(core).empty());
        // The unsaved record still counts as pending work.
        EXPECT_TRUE(core.has_pending_operations());

        const std::string id = Probe::records(core).front().operation_id();
        // The lookup ticket is built through Probe, because operation_request itself is refused
        // while storage is blocked.
        const AuthRequest lookup = Probe::request(core, Purpose::Operation{true, id});
        const std::string body =
            body_of(Probe::records(core).front(), RemoteStatus::Queued, 5, std::nullopt);
        // Every call that could change the journal or send a payload gives this same refusal after
        // the failed write.
        const std::string blocked = "STORAGE_BLOCKED_REOPEN_REQUIRED";
        EXPECT_EQ(core.confirm(view.draft_id).error(), blocked);
        EXPECT_EQ(core.begin_prepare(group_input()).error(), blocked);
        EXPECT_EQ(core.submission(id).error(), blocked);
        EXPECT_EQ(core.operation_request(id).error(), blocked);
        EXPECT_EQ(core.reconcile_operation(lookup, bytes(body)).error(), blocked);
        EXPECT_EQ(core.operation_not_found(lookup).error(), blocked);
        EXPECT_EQ(core.operation_uncertain(lookup).error(), blocked);
        // Access checks come first.
        core.lock();
        EXPECT_EQ(core.submission(id).error(), "LOCKED");
    }
    // Deletes any journal file before the next opening.
    std::filesystem::remove(store() / "journal.json");
    // Nothing of it reached the disk, and a new opening starts unblocked.
    auto core = signed_in_core();
    EXPECT_TRUE(Probe::records(core).empty());
    accept(core, profile());
    EXPECT_TRUE(core.begin_prepare(native_input()));
}

TEST_F(OperationsTest, UncertainExchangeNeedsALookupBeforeTheNextSubmission) {
    auto core = signed_in_core();
    accept(core, profile());
    const std::string id = confirmed(core, native_input()).operation_id;
    const Record& record = Probe::records(core).front();

    const AuthRequest first = lookup(core, id);
    // An uncertain exchange moves a Saved record to Unknown and, like a submission, still needs a
    // lookup before resending.
    ASSERT_TRUE(core.operation_uncertain(first));
    EXPECT_EQ(record.status, LocalStatus::Unknown);
    EXPECT_EQ(core.submission(id).error(), "RECONCILE_REQUIRED");
    // The lookup's "not found" on the same ticket frees the next submission.
    ASSERT_TRUE(core.operation_not_found(first));
    const auto sent = core.submission(id);
    ASSERT_TRUE(sent) << sent.error();

    // A final record is left alone by either answer.
    ASSERT_TRUE(core.reconcile_operation(
        sent->auth, bytes(body_of(record, RemoteStatus::Failed, 10, record.expected_hash))));
    // After the Failed report the record is final. Neither answer, even on the older lookup
    // ticket, changes it or puts it back in flight.
    ASSERT_TRUE(core.operation_uncertain(sent->auth));
    ASSERT_TRUE(core.operation_not_found(first));
    EXPECT_EQ(record.status, LocalStatus::Failed);
    EXPECT_FALSE(Probe::in_flight(core).contains(id));
}

TEST_F(OperationsTest, OperationRepliesNeedAnOperationTicketOfAKnownRecord) {
    auto core = signed_in_core();
    accept(core, profile());
    const std::string id = confirmed(core, native_input()).operation_id;
    // A profile ticket is not an operation ticket, so each operation reply call refuses it.
    const auto other = core.profile_request();
    ASSERT_TRUE(other);
    const std::string body = "{}";
    EXPECT_EQ(core.reconcile_operation(*other, bytes(body)).error(), "WRONG_TICKET");
    EXPECT_EQ(core.operation_not_found(*other).error(), "WRONG_TICKET");
    EXPECT_EQ(core.operation_uncertain(*other).error(), "WRONG_TICKET");

    // An operation ticket whose id no record carries.
    const AuthRequest unknown = Probe::request(core, Purpose::Operation{true, UNKNOWN_ID});
    EXPECT_EQ(core.reconcile_operation(unknown, bytes(body)).error(), "OPERATION_NOT_FOUND");
    EXPECT_EQ(core.operation_not_found(unknown).error(), "OPERATION_NOT_FOUND");
    EXPECT_EQ(core.operation_uncertain(unknown).error(), "OPERATION_NOT_FOUND");
    EXPECT_EQ(core.operation_request(UNKNOWN_ID).error(), "OPERATION_NOT_FOUND");
    EXPECT_EQ(core.submission(UNKNOWN_ID).error(), "OPERATION_NOT_FOUND");

    const AuthRequest known = lookup(core, id);
    // An empty JSON object is not a valid report.
    EXPECT_EQ(core.reconcile_operation(known, bytes(body)).error(), "INVALID_RESPONSE");
    // A body of 1 MiB plus one byte is refused as too large.
    EXPECT_EQ(core.reconcile_operation(known, bytes(std::string(1'048'577, ' '))).error(),
              "RESPONSE_TOO_LARGE");
    Record another = Probe::records(core).front();
    // Appending "0" changes the amount, so the report no longer describes the signed transfer.
    another.prepared.amount += "0";
    EXPECT_EQ(core.reconcile_operation(
                      known, bytes(body_of(another, RemoteStatus::Queued, 5, std::nullopt)))
                  .error(),
              "OPERATION_MISMATCH");
    // None of these refusals takes the record out of flight.
    EXPECT_TRUE(Probe::in_flight(core).contains(id));

    // A request from before a loss of access is stale.
    Probe::clear_access(core);
    Probe::set_session(core, SESSION_TOKEN, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(core.operation_uncertain(known).error(), "STALE_TICKET");
}

TEST_F(OperationsTest, PendingWorkComesFromTheJournalAndThePrivateTokenState) {
    using enum LocalStatus;
    // `records` are journal statuses, `pending` counts signed private-token transfers not yet in
    // the history, and `operations` are the history's statuses.
    struct Case {
        const char* why;
        std::vector<LocalStatus> records;
        std::size_t pending;
        std::vector<LocalStatus> operations;
        bool locked;
        bool expected;
    };
    // "private-token transfer pruned, history final": journal Failed, nothing pending, history
    // Confirmed and Failed, so nothing counts as pending.
    const Case cases[] = {
        {"nothing", {}, 0, {}, false, false},
        {"saved record", {Confirmed, Saved}, 0, {}, false, true},
        {"unknown record", {Unknown}, 0, {}, false, true},
        {"final records only", {Confirmed, Failed}, 0, {Confirmed}, false, false},
        {"private-token transfer signed here, not yet in the history",
         {Confirmed},
         1,
         {},
         false,
         true},
        {"open private-token operation", {}, 0, {Confirmed, Submitted}, false, true},
        {"private-token transfer pruned, history final",
         {Failed},
         0,
         {Confirmed, Failed},
         false,
         false},
        // Memory alone decides, whatever the lock state.
        {"open record of a locked wallet", {Queued}, 0, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto core = signed_in_core();
        Record record = zarvo_testing::native_record(signer(), 0);
        for (const LocalStatus status : c.records) {
            record.status = status;
            Probe::records(core).push_back(record);
        }
        zarvo::StateZ& state = Probe::zarvo(core);
        // `pending` copies of the same saved transfer of group 'a'.
        state.pending.assign(c.pending, saved('a'));
        for (const LocalStatus status : c.operations) {
            zarvo::OperationZ operation;
            operation.status = status;
            state.operations.push_back(operation);
        }
        if (c.locked) {
            core.lock();
            // Locking drops the history but keeps the journal and the pending transfers.
            ASSERT_TRUE(state.operations.empty());
        }
        EXPECT_EQ(core.has_pending_operations(), c.expected);
    }
}

using PendingWorkTest = ZarvoTest;

TEST_F(PendingWorkTest, PrivateTokenTransferCountsUntilTheHistoryShowsItFinal) {
    EXPECT_FALSE(core().has_pending_operations());
    // As a confirmed private-token transfer leaves it: signed here, not in the history yet.
    state().pending = {saved('a')};
    // While the history shows only transfer 'b', the signed transfer 'a' stays pending.
    ASSERT_TRUE(accept({sent('b', LocalStatus::Confirmed)}));
    EXPECT_TRUE(core().has_pending_operations());

    // A non-final history entry for 'a' keeps its pending transfer and the pending answer.
    ASSERT_TRUE(accept({sent('a', LocalStatus::Submitted), sent('b', LocalStatus::Confirmed)}));
    ASSERT_EQ(state().pending.size(), 1u);
    EXPECT_TRUE(core().has_pending_operations());

    // Once the history shows 'a' final, its pending transfer is pruned and nothing is pending.
    ASSERT_TRUE(accept({sent('a', LocalStatus::Confirmed), sent('b', LocalStatus::Confirmed)}));
    EXPECT_TRUE(state().pending.empty());
    EXPECT_FALSE(core().has_pending_operations());
}

}  // namespace
}  // namespace zarvo_wallet_core
