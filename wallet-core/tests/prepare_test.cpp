/*
 * Tests the wallet core's two-step transfer preparation. begin_prepare checks typed input against
 * the accepted profile, the journal records and the storage state, and returns a request.
 * finalize_draft then checks the server's answer against that waiting request and yields a
 * DraftView. Each test builds a signed-in core, accepts a profile, and drives begin_prepare,
 * finalize_draft, cancel_draft and confirm in order. Table rows pair a description with an
 * expected error code, where null means success, and SCOPED_TRACE names the failing row.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "local-signer/canonical.hpp"
#include "transfer_fixture.hpp"

namespace zarvo_wallet_core {
namespace {

using zarvo_testing::PAYEE;

/// What a core holds before the transfer is prepared.
struct Holdings {
    // Filled from profile() before each row's setup edits it; accepted into the core only when
    // has_profile is true.
    wire::Profile profile;
    // False leaves the core with no accepted profile, so begin_prepare answers PROFILE_REQUIRED
    // unless an earlier check fails first.
    bool has_profile = true;
    // Written straight into the core through Probe, replacing what it held, so rows can stage
    // open, confirmed or very many records.
    std::vector<Record> records;
    // True ends setup with a failed journal write, leaving the storage blocked.
    bool blocked = false;
};

// Helpers that turn a Holdings description into a ready core and read prepare ids back out of
// requests.
class PrepareTest : public TransferTest {
  protected:
    // The profile is accepted first, then the records are planted, and the storage is blocked
    // last, once all other state is in place.
    WalletCore core_with(const Holdings& setup) {
        auto core = signed_in_core();
        if (setup.has_profile) accept(core, setup.profile);
        Probe::records(core) = setup.records;
        if (setup.blocked) block(core);
        return core;
    }

    /// Fails a journal write, which blocks the storage, and clears the way for the next opening.
    void block(WalletCore& core) {
        break_journal();
        // persist must report failure because the journal was just broken, and that failed write
        // is what blocks the core.
        EXPECT_FALSE(Probe::persist(core));
        std::filesystem::remove_all(store() / "journal.json");
    }

    // Assumes the ticket purpose is Prepare, which holds only for requests returned by
    // begin_prepare.
    static std::string prepare_id(const PrepareRequest& request) {
        return request.auth.ticket.purpose.as<Purpose::Prepare>()->prepare_id;
    }

    // An open native record; wrapping it in confirmed() gives the closed form used in the history
    // rows.
    static Record open_native() { return zarvo_testing::native_record(signer(), 0); }
    // An open private record of the tagged group, which stops a new prepare for that group only.
    static Record open_group(char tag) {
        return zarvo_testing::private_record(signer(), group(tag), 1);
    }
};

// Each char goes through unsigned char so the high UTF-8 space bytes in the rows reach toupper as
// non-negative values, as it requires.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Some rows break two things at once to fix the order of checks: the amount is checked before the
// recipient, and the recipient before the profile.
TEST_F(PrepareTest, InputIsCheckedAgainstTheProfileAndTheJournal) {
    struct Case {
        const char* why;
        wire::TransferInput input;
        std::function<void(Holdings&)> setup;
        const char* code;  // null: prepared
        // The recipient expected in the request body, always the lower-case form. It is PAYEE
        // unless the row types another address.
        std::string_view sent_recipient = PAYEE;
    };
    // With the default amount, 1.5 is expected back as 1500000000000000000 base units, that is 1.5
    // × 10^18.
    auto with_input = [](std::string_view recipient, std::string amount = "1.5") {
        return native_input(recipient, std::move(amount));
    };
    // Kind and group id must agree: a native transfer carrying a group id and a group transfer
    // without one both give INVALID_GROUP.
    wire::TransferInput native_in_group = native_input();
    native_in_group.group_id = group('a').id;
    wire::TransferInput group_without_id = group_input();
    group_without_id.group_id.reset();
    // Keeps the first 41 characters and forces the last to upper-case D; the row expects this to
    // fail only the checksum.
    const std::string flipped = std::string(CHECKSUMMED.substr(0, 41)) + "D";
    // The all-zero address is well formed but refused as INVALID_RECIPIENT.
    const std::string zero = "0x" + std::string(40, '0');
    // Open records block only their own stream. An open native record stops a native prepare but
    // not a group one, and an open group-a record stops only group a. A confirmed record does not
    // block, yet 1000 records fill the history while 999 do not.
    const Case cases[] = {
        {"native, no top-level list", native_input(), {}, nullptr},
        {"upper case inside Unicode spaces",
         with_input("\t \xC2\xA0" + upper(LETTERED) + "\xE3\x80\x80\n"),
         {},
         nullptr,
         LETTERED},
        {"EIP-55 mixed case", with_input(CHECKSUMMED), {}, nullptr, LETTERED},
        {"mixed case with one letter flipped",
         with_input(flipped),
         {},
         "INVALID_RECIPIENT_CHECKSUM"},
        {"41 characters", with_input(LETTERED.substr(0, 41)), {}, "INVALID_RECIPIENT"},
        {"zero address", with_input(zero), {}, "INVALID_RECIPIENT"},
        {"amount before recipient", with_input("nobody", "0"), {}, "INVALID_AMOUNT"},
        {"19 decimals", with_input(PAYEE, "0.0000000000000000001"), {}, "INVALID_AMOUNT"},
        {"no profile", native_input(), [](Holdings& s) { s.has_profile = false; },
         "PROFILE_REQUIRED"},
        {"recipient before profile", with_input("nobody"),
         [](Holdings& s) { s.has_profile = false; }, "INVALID_RECIPIENT"},
        {"native with a group id", native_in_group, {}, "INVALID_GROUP"},
        {"group transfer without a group id", group_without_id, {}, "INVALID_GROUP"},
        {"group not in the profile", group_input('c'), {}, "GROUP_FORBIDDEN"},
        {"recipient off the group's list", group_input('a', LETTERED), {}, "RECIPIENT_FORBIDDEN"},
        {"group without a list", group_input('b', LETTERED), {}, nullptr, LETTERED},
        {"the group's forwarder",
         group_input('b', zarvo_testing::GROUP_FORWARDER),
         {},
         "RECIPIENT_FORBIDDEN"},
        {"native, empty top-level list", native_input(),
         [](Holdings& s) { s.profile.recipients.emplace(); }, "RECIPIENT_FORBIDDEN"},
        {"native, listed", native_input(),
         [](Holdings& s) { s.profile.recipients = std::vector{recipient(PAYEE)}; }, nullptr},
        {"native, not listed", with_input(LETTERED),
         [](Holdings& s) { s.profile.recipients = std::vector{recipient(PAYEE)}; },
         "RECIPIENT_FORBIDDEN"},
        {"open native record, native", native_input(),
         [](Holdings& s) { s.records = {open_native()}; }, "OPERATION_PENDING"},
        {"open native record, group", group_input(),
         [](Holdings& s) { s.records = {open_native()}; }, nullptr},
        {"open record of group a, group a", group_input('a'),
         [](Holdings& s) { s.records = {open_group('a')}; }, "OPERATION_PENDING"},
        {"open record of group a, group b", group_input('b'),
         [](Holdings& s) { s.records = {open_group('a')}; }, nullptr},
        {"confirmed native record, native", native_input(),
         [](Holdings& s) { s.records = {zarvo_testing::confirmed(open_native())}; }, nullptr},
        {"999 records", native_input(),
         [](Holdings& s) { s.records.assign(999, zarvo_testing::confirmed(open_native())); },
         nullptr},
        {"1000 records", native_input(),
         [](Holdings& s) { s.records.assign(1000, zarvo_testing::confirmed(open_native())); },
         "HISTORY_FULL"},
        {"storage blocked", native_input(), [](Holdings& s) { s.blocked = true; },
         "STORAGE_BLOCKED_REOPEN_REQUIRED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Holdings setup;
        setup.profile = profile();
        // The setup edit runs on a fresh copy of profile() before the core is built, so every row
        // starts from the same holdings.
        if (c.setup) c.setup(setup);
        auto core = core_with(setup);
        const auto request = core.begin_prepare(c.input);
        if (c.code != nullptr) {
            ASSERT_FALSE(request);
            EXPECT_EQ(request.error(), c.code);
            continue;
        }
        ASSERT_TRUE(request) << request.error();
        // Native rows send 1.5 and group rows send 2.25, expected as 2250000000000000000 base
        // units. Kind and group id pass through unchanged.
        const wire::PrepareBody expected{
            c.input.kind, c.input.group_id, std::string(c.sent_recipient),
            c.input.kind == wire::Kind::Native ? "1500000000000000000" : "2250000000000000000"};
        EXPECT_EQ(request->body, expected);
        const auto* purpose = request->auth.ticket.purpose.as<Purpose::Prepare>();
        ASSERT_NE(purpose, nullptr);
        // The prepare id is a UUID that later finalize_draft and cancel_draft calls name.
        EXPECT_TRUE(zarvo_local_signer::restricted::valid_uuid(purpose->prepare_id));
        // The request is authorised with the signed-in session token.
        EXPECT_EQ(request->auth.token.text(), SESSION_TOKEN);
    }
}

// The draft shows a display amount derived from the canonical one. Typed 007.50 is sent as
// 7500000000000000000 and shown as 7.5. Group a's draft carries its label and symbol, and both
// drafts expire one minute after NOW_MS.
TEST_F(PrepareTest, DraftShowsTheAnswerWithTheTypedAmount) {
    auto core = signed_in_core();
    accept(core, profile());
    auto request = core.begin_prepare(group_input());
    ASSERT_TRUE(request);
    // prepared_for builds the server answer that matches the request body; finalize_draft reads it
    // as raw bytes under the request's auth.
    const wire::Prepared prepared = prepared_for(request->body);
    const auto view = core.finalize_draft(request->auth, bytes(text_of(prepared)));
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(*view,
              (DraftView{prepare_id(*request), wire::Kind::Private, group('a').id, "Payroll", "QLP",
                         std::string(PAYEE), "2.25", "2250000000000000000", NOW_MS + 60'000}));

    auto native = core.begin_prepare(native_input(PAYEE, "007.50"));
    ASSERT_TRUE(native);
    const auto native_view =
        core.finalize_draft(native->auth, bytes(text_of(prepared_for(native->body))));
    ASSERT_TRUE(native_view) << native_view.error();
    EXPECT_EQ(*native_view,
              (DraftView{prepare_id(*native), wire::Kind::Native, std::nullopt, std::nullopt, "QLN",
                         std::string(PAYEE), "7.5", "7500000000000000000", NOW_MS + 60'000}));
}

TEST_F(PrepareTest, DraftExpiresWithinAMinuteAndByTheDeadline) {
    // MAX - 5 plus one minute would overflow int64, and the native row expects the expiry held at
    // MAX instead.
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* why;
        std::int64_t now_ms;
        bool group_transfer;
        std::string deadline;
        const char* code;
        std::int64_t expires_at;
    };
    // Deadlines are decimal seconds since the epoch, offset from the fixture's NOW_S.
    auto in = [](std::int64_t seconds) { return std::to_string(NOW_S + seconds); };
    // With a deadline 30 s ahead, the expiry is (NOW_S + 30) × 1000, which comes before the
    // one-minute mark. At 600 s the minute comes first, and 601 s is refused. A leading zero fails
    // parsing before any range check. Native rows send no deadline.
    const Case cases[] = {
        {"deadline 600 s ahead", NOW_MS, true, in(600), nullptr, NOW_MS + 60'000},
        {"deadline 601 s ahead", NOW_MS, true, in(601), "INVALID_DEADLINE", 0},
        {"deadline 30 s ahead", NOW_MS, true, in(30), nullptr, (NOW_S + 30) * 1000},
        {"deadline now", NOW_MS, true, in(0), "INVALID_DEADLINE", 0},
        // Now in whole seconds is rounded down, so the next second is still ahead.
        {"deadline the next second, 1 ms before it", NOW_MS + 999, true, in(1), nullptr,
         NOW_MS + 1000},
        {"deadline the current second, late in it", NOW_MS + 999, true, in(0), "INVALID_DEADLINE",
         0},
        {"deadline with a leading zero", NOW_MS, true, "0" + in(30), "invalid decimal integer", 0},
        {"deadline 2^48", NOW_MS, true, "281474976710656", "INVALID_DEADLINE", 0},
        {"native", NOW_MS, false, "", nullptr, NOW_MS + 60'000},
        {"native at the end of time", MAX - 5, false, "", nullptr, MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The clock is set before the core is built, so both begin_prepare and finalize_draft read
        // this row's time.
        m_clock->wall = c.now_ms;
        auto core = signed_in_core();
        accept(core, profile());
        auto request = core.begin_prepare(c.group_transfer ? group_input() : native_input());
        ASSERT_TRUE(request) << request.error();
        const auto view = core.finalize_draft(
            request->auth, bytes(text_of(prepared_for(request->body, "7", c.deadline))));
        if (c.code != nullptr) {
            ASSERT_FALSE(view);
            EXPECT_EQ(view.error(), c.code);
        } else {
            ASSERT_TRUE(view) << view.error();
            EXPECT_EQ(view->expires_at, c.expires_at);
        }
    }
}

// A row may disturb the core between begin_prepare and finalize_draft, then retries with the
// faithful answer. An accepted answer consumes the prepare, so its retry is STALE_TICKET. A
// mismatched or malformed answer leaves it waiting, so the retry succeeds. Cancellation, a newer
// prepare, a changed profile, locking, a taken stream or blocked storage refuse both attempts.
TEST_F(PrepareTest, AnswerMustMeetTheWaitingPrepare) {
    using Between = std::function<void(WalletCore&, const PrepareRequest&)>;
    struct Case {
        const char* why;
        Between between;
        std::function<std::string(const wire::Prepared&)> answer;
        const char* code;
        const char* retry;  // the faithful answer afterwards; null: accepted
    };
    auto faithful = [](const wire::Prepared& prepared) { return text_of(prepared); };
    const Case cases[] = {
        {"faithful", {}, faithful, nullptr, "STALE_TICKET"},
        {"another amount",
         {},
         [](wire::Prepared prepared) {
             // Appending a digit changes the amount, so the answer no longer matches the waiting
             // request.
             prepared.amount += "1";
             return text_of(prepared);
         },
         "PREPARE_MISMATCH",
         nullptr},
        {"a stray byte after the answer",
         {},
         [](const wire::Prepared& prepared) { return text_of(prepared) + "x"; },
         "INVALID_RESPONSE",
         nullptr},
        {"over the bound",
         {},
         [](const wire::Prepared& prepared) {
             // 1'048'577 trailing spaces push the answer past the 1'048'576-byte bound whatever
             // the answer's own length.
             return text_of(prepared) + std::string(1'048'577, ' ');
         },
         "RESPONSE_TOO_LARGE",
         nullptr},
        {"prepare cancelled",
         [](WalletCore& core, const PrepareRequest& request) {
             ASSERT_TRUE(core.cancel_draft(prepare_id(request)));
         },
         faithful, "STALE_TICKET", "STALE_TICKET"},
        {"another prepare begun",
         [](WalletCore& core, const PrepareRequest&) {
             // A second begin_prepare replaces the waiting one, so the first request's ticket goes
             // stale.
             ASSERT_TRUE(core.begin_prepare(native_input()));
         },
         faithful, "STALE_TICKET", "STALE_TICKET"},
        {"profile changed",
         [](WalletCore& core, const PrepareRequest&) {
             // Any change to the accepted profile, even just the wallet label, makes the waiting
             // prepare stale.
             wire::Profile changed = profile();
             changed.wallet.label = "Renamed";
             accept(core, changed);
         },
         faithful, "STALE_TICKET", "STALE_TICKET"},
        {"locked", [](WalletCore& core, const PrepareRequest&) { core.lock(); }, faithful, "LOCKED",
         "LOCKED"},
        {"stream taken meanwhile",
         [](WalletCore& core, const PrepareRequest&) {
             // group_input prepares for group a, so an open group-a record planted after
             // begin_prepare is caught when the answer arrives.
             Probe::records(core).push_back(open_group('a'));
         },
         faithful, "OPERATION_PENDING", "OPERATION_PENDING"},
        {"journal write failed", [this](WalletCore& core, const PrepareRequest&) { block(core); },
         faithful, "STORAGE_BLOCKED_REOPEN_REQUIRED", "STORAGE_BLOCKED_REOPEN_REQUIRED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto core = signed_in_core();
        accept(core, profile());
        auto request = core.begin_prepare(group_input());
        ASSERT_TRUE(request) << request.error();
        // Runs after the request is made and before the answer is built, so the answer still
        // matches the original body.
        if (c.between) c.between(core, *request);
        const wire::Prepared prepared = prepared_for(request->body);
        const auto view = core.finalize_draft(request->auth, bytes(c.answer(prepared)));
        if (c.code == nullptr) {
            EXPECT_TRUE(view) << view.error();
        } else {
            ASSERT_FALSE(view);
            EXPECT_EQ(view.error(), c.code);
        }
        // Reuses the original auth and the faithful answer, showing whether the first outcome
        // consumed the waiting prepare.
        const auto retried = core.finalize_draft(request->auth, bytes(text_of(prepared)));
        if (c.retry == nullptr) {
            EXPECT_TRUE(retried) << retried.error();
        } else {
            ASSERT_FALSE(retried);
            EXPECT_EQ(retried.error(), c.retry);
        }
    }
}

// A profile request's ticket has another purpose, so finalize_draft answers WRONG_TICKET even
// though the body is not a valid answer.
TEST_F(PrepareTest, AnswerToAnotherRequestIsTheWrongTicket) {
    auto core = signed_in_core();
    accept(core, profile());
    ASSERT_TRUE(core.begin_prepare(native_input()));
    const auto other = core.profile_request();
    ASSERT_TRUE(other);
    EXPECT_EQ(core.finalize_draft(*other, bytes("{}")).error(), "WRONG_TICKET");
}

// Only one prepare or draft exists at a time. cancel_draft takes either kind of id, and an unknown
// or already cancelled id gives DRAFT_NOT_FOUND.
TEST_F(PrepareTest, OnePrepareOrDraftAtATime) {
    auto core = signed_in_core();
    accept(core, profile());
    const std::string first = draft(core, native_input()).draft_id;

    // A refused prepare keeps the draft; an accepted one drops it.
    EXPECT_EQ(core.begin_prepare(native_input(PAYEE, "0")).error(), "INVALID_AMOUNT");
    auto waiting = core.begin_prepare(group_input());
    ASSERT_TRUE(waiting);
    // The accepted group prepare replaced the first draft.
    EXPECT_EQ(core.cancel_draft(first).error(), "DRAFT_NOT_FOUND");

    // A well-formed id that this core never issued.
    EXPECT_EQ(core.cancel_draft("6f1c1f5e-8b1a-4c8e-9d2e-0a4b3c2d1e0f").error(), "DRAFT_NOT_FOUND");
    EXPECT_TRUE(core.cancel_draft(prepare_id(*waiting)));
    EXPECT_EQ(core.cancel_draft(prepare_id(*waiting)).error(), "DRAFT_NOT_FOUND");

    const std::string second = draft(core, native_input()).draft_id;
    EXPECT_TRUE(core.cancel_draft(second));
    // A cancelled draft cannot be confirmed either.
    EXPECT_EQ(core.confirm(second).error(), "DRAFT_NOT_FOUND");

    // Without access the login check answers; once the core is also locked, LOCKED is reported
    // ahead of it.
    Probe::clear_access(core);
    EXPECT_EQ(core.cancel_draft(second).error(), "LOGIN_REQUIRED");
    core.lock();
    EXPECT_EQ(core.cancel_draft(second).error(), "LOCKED");
}

}  // namespace
}  // namespace zarvo_wallet_core
