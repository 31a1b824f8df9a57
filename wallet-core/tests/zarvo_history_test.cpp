/*
 * Tests how the wallet core checks, merges and stores private-token replies: single operations
 * checked against the owner's address, full snapshots of profile, balance and history,
 * single-operation reads, and the release of long-expired pending transfers. Most tests run on the
 * shared fixture's signed-in core. Between table rows they lock and sign in again, which drops the
 * held snapshot and makes any earlier request stale. Each accept takes a fresh request from
 * zarvo_request, so the ticket checks pass unless a row is meant to fail them. The pending journal
 * file is read back next to the in-memory pending list, because a write happens only when an entry
 * leaves that list.
 */
#include "wallet-core/zarvo_history.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zarvo_fixture.hpp"

namespace zarvo_wallet_core {
namespace {

using zarvo::Direction;
using zarvo::OperationZ;
using zarvo_testing::bytes_of;

/// An operation the owner received from PAYEE.
OperationZ received(char tag, LocalStatus status) {
    // Incoming from PAYEE to OWNER; the rule table shows check_operation refuses it while
    // Submitted and accepts it once Confirmed.
    return backend::operation(backend::operation_id(tag), status, Direction::Incoming,
                              std::string(PAYEE), std::string(OWNER));
}

// Reduces operations to their ids so one EXPECT_EQ compares both membership and order.
std::vector<std::string> ids_of(const std::vector<OperationZ>& operations) {
    std::vector<std::string> out;
    for (const OperationZ& operation : operations) out.push_back(operation.operation_id);
    return out;
}

// The same for pending journal entries, whose id field is `id`.
std::vector<std::string> ids_of(const std::vector<zarvo::Saved>& pending) {
    std::vector<std::string> out;
    for (const zarvo::Saved& entry : pending) out.push_back(entry.id);
    return out;
}

/// Ids ending in the tags, in order.
std::vector<std::string> ids(std::string_view tags) {
    std::vector<std::string> out;
    // For example "cab" gives the ids ending in c, a and b, in that order, ready to compare with
    // ids_of of a merged history.
    for (const char tag : tags) out.push_back(backend::operation_id(tag));
    return out;
}

// Every row starts from sent('1', Submitted), an outgoing 15000 from OWNER to PAYEE, applies one
// change and checks the result against OWNER; an empty error means the operation passes. Broken
// rules give INVALID_ZARVO_HISTORY, while amounts and timestamps that do not parse report their
// parser's own text instead.
TEST(CheckOperation, RulesInTheirOrder) {
    using Change = std::function<void(OperationZ&)>;
    struct Case {
        const char* why;
        Change change;
        std::string_view error;  // empty: passes
    };
    // "0x" followed by 64 hex digits; the 63-digit row keeps 65 characters of it, which is the
    // prefix and 63 digits.
    const std::string hash = "0x" + std::string(64, 'c');
    const Case cases[] = {
        {"outgoing submitted", [](OperationZ&) {}, ""},
        {"outgoing saved", [](OperationZ& o) { o.status = LocalStatus::Saved; }, ""},
        {"upper-case id", [](OperationZ& o) { o.operation_id[0] = 'F'; }, "INVALID_ZARVO_HISTORY"},
        {"sender in upper case", [](OperationZ& o) { o.from[2] = 'A'; }, "INVALID_ZARVO_HISTORY"},
        {"zero recipient", [](OperationZ& o) { o.recipient = "0x" + std::string(40, '0'); },
         "INVALID_ZARVO_HISTORY"},
        {"zero amount", [](OperationZ& o) { o.amount = "0"; }, "INVALID_ZARVO_HISTORY"},
        {"amount with a decimal point", [](OperationZ& o) { o.amount = "1.5"; },
         "invalid decimal integer"},
        {"amount with a leading zero", [](OperationZ& o) { o.amount = "015"; },
         "invalid decimal integer"},
        {"amount of 2^256",
         [](OperationZ& o) {
             // One past the largest 256-bit value: it is well-formed digits, so it is refused as
             // out of range rather than as a malformed integer.
             o.amount =
                 "115792089237316195423570985008687907853269984665640564039457584007913129639936";
         },
         "integer out of range"},
        {"creation date without time of day", [](OperationZ& o) { o.created_at = "2026-01-15"; },
         "invalid timestamp"},
        {"update unreadable", [](OperationZ& o) { o.updated_at = "later"; }, "invalid timestamp"},
        {"update before creation", [](OperationZ& o) { o.updated_at = "2026-01-15T11:59:59Z"; },
         "INVALID_ZARVO_HISTORY"},
        {"update at creation", [](OperationZ& o) { o.updated_at = o.created_at; }, ""},
        {"to itself", [](OperationZ& o) { o.recipient = o.from; }, "INVALID_ZARVO_HISTORY"},
        {"outgoing from another wallet", [](OperationZ& o) { std::swap(o.from, o.recipient); },
         "INVALID_ZARVO_HISTORY"},
        {"incoming submitted", [](OperationZ& o) { o = received('1', LocalStatus::Submitted); },
         "INVALID_ZARVO_HISTORY"},
        {"incoming confirmed", [](OperationZ& o) { o = received('1', LocalStatus::Confirmed); },
         ""},
        {"incoming confirmed for another wallet",
         [](OperationZ& o) {
             o = received('1', LocalStatus::Confirmed);
             // Incoming and confirmed, but addressed to a third wallet: an incoming operation must
             // name the owner as its recipient.
             o.recipient = "0x2222222222222222222222222222222222222222";
         },
         "INVALID_ZARVO_HISTORY"},
        {"confirmed without hash", [](OperationZ& o) { o.status = LocalStatus::Confirmed; },
         "INVALID_ZARVO_HISTORY"},
        {"failed without hash", [](OperationZ& o) { o.status = LocalStatus::Failed; }, ""},
        {"hash of 63 digits", [&](OperationZ& o) { o.transaction_hash = hash.substr(0, 65); },
         "INVALID_ZARVO_HISTORY"},
        {"hash in upper case without prefix",
         [](OperationZ& o) { o.transaction_hash = std::string(64, 'C'); }, ""},
        {"failure code unexamined", [](OperationZ& o) { o.failure_code = std::string(500, 'x'); },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Rebuilt for each row so that no change leaks into the next one.
        OperationZ operation = sent('1', LocalStatus::Submitted);
        c.change(operation);
        EXPECT_EQ(outcome(zarvo::check_operation(operation, OWNER)), c.error);
    }
}

using ZarvoHistoryTest = ZarvoTest;

// Each row sets a pending list, hands the core a history and a list of looked-up operations, then
// checks the merged history and what stays pending. Looked-up operations go before the history,
// the last looked-up one first: looked-up a and c before history b gives c, a, b. An id in the
// history drops its looked-up copy, and a repeated looked-up id keeps its first copy. A pending
// entry is pruned once its operation is confirmed or failed, and kept while it is submitted,
// queued or unknown.
TEST_F(ZarvoHistoryTest, MergeAndPruneTable) {
    struct Case {
        const char* why;
        std::vector<zarvo::Saved> pending;
        std::vector<OperationZ> history;
        std::vector<OperationZ> looked_up;
        std::string_view error;      // empty: accepted
        std::string_view merged;     // tags of the stored history, in order
        std::string_view remaining;  // tags of the pending list afterwards
    };
    // Same id as saved('a') but incoming, so the row tests a direction mismatch.
    OperationZ incoming_a = received('a', LocalStatus::Confirmed);
    OperationZ other_recipient = sent('a', LocalStatus::Submitted);
    // Outgoing under id a, but to a wallet other than the pending entry's PAYEE.
    other_recipient.recipient = "0x2222222222222222222222222222222222222222";
    const auto S = LocalStatus::Submitted;
    const auto Q = LocalStatus::Queued;
    const auto C = LocalStatus::Confirmed;
    const auto F = LocalStatus::Failed;
    const Case cases[] = {
        {"pending still submitted: kept",
         {saved('a')},
         {sent('b', C), sent('a', S)},
         {},
         "",
         "ba",
         "a"},
        {"pending confirmed: pruned", {saved('a')}, {sent('b', S), sent('a', C)}, {}, "", "ba", ""},
        {"pending failed: pruned", {saved('a'), saved('c')}, {sent('a', F)}, {}, "", "a", "c"},
        {"pending unknown to the backend: kept", {saved('a')}, {sent('b', C)}, {}, "", "b", "a"},
        {"looked-up queued goes first, stays pending",
         {saved('a')},
         {sent('b', C)},
         {sent('a', Q)},
         "",
         "ab",
         "a"},
        {"looked-up confirmed goes first and is pruned",
         {saved('a')},
         {sent('b', C)},
         {sent('a', C)},
         "",
         "ab",
         ""},
        {"looked-up ones: the last first",
         {saved('a'), saved('c')},
         {sent('b', C)},
         {sent('a', Q), sent('c', Q)},
         "",
         "cab",
         "ac"},
        {"the history's version wins over a looked-up one",
         {saved('a')},
         {sent('a', S)},
         {sent('a', C)},
         "",
         "a",
         "a"},
        {"a looked-up id given twice: the first counts",
         {saved('a')},
         {},
         {sent('a', Q), sent('a', C)},
         "",
         "a",
         "a"},
        {"pending comes back incoming",
         {saved('a')},
         {incoming_a},
         {},
         "ZARVO_OPERATION_MISMATCH",
         "",
         ""},
        {"pending comes back with another amount",
         {saved('a')},
         {sent('a', C, "15001")},
         {},
         "ZARVO_OPERATION_MISMATCH",
         "",
         ""},
        {"pending comes back to another recipient",
         {saved('a')},
         {other_recipient},
         {},
         "ZARVO_OPERATION_MISMATCH",
         "",
         ""},
        {"looked-up with another amount",
         {saved('a')},
         {},
         {sent('a', Q, "1")},
         "ZARVO_OPERATION_MISMATCH",
         "",
         ""},
        {"the history holds an id twice",
         {},
         {sent('b', C), sent('b', C)},
         {},
         "INVALID_ZARVO_HISTORY",
         "",
         ""},
        {"a looked-up operation breaks a rule",
         {saved('a')},
         {},
         {sent('a', C, "0")},
         "INVALID_ZARVO_HISTORY",
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Locking and then signing in again drops the previous row's snapshot. Removing the
        // journal lets the existence check below see only this row's write.
        core().lock();
        sign_in(core());
        std::filesystem::remove(store() / "zarvo-pending.json");
        // Pending is set in memory only, so no journal exists unless accept writes one.
        state().pending = c.pending;

        EXPECT_EQ(outcome(accept(c.history, c.looked_up)), c.error);
        // A refused snapshot leaves everything as it was: pending untouched, no profile, balance
        // or operations, and no file written.
        if (!c.error.empty()) {
            EXPECT_EQ(state().pending, c.pending);
            EXPECT_FALSE(state().profile);
            EXPECT_FALSE(state().balance);
            EXPECT_TRUE(state().operations.empty());
            EXPECT_FALSE(std::filesystem::exists(store() / "zarvo-pending.json"));
            continue;
        }
        EXPECT_EQ(ids_of(state().operations), ids(c.merged));
        EXPECT_EQ(ids_of(state().pending), ids(c.remaining));
        EXPECT_TRUE(state().profile);
        EXPECT_EQ(state().balance, "10000");
        // The file is rewritten exactly when an entry was pruned, and then holds what is left.
        const bool pruned = c.remaining.size() < c.pending.size();
        // For example "pending failed" starts with a and c and ends with c; 1 < 2, so the file
        // must exist.
        ASSERT_EQ(std::filesystem::exists(store() / "zarvo-pending.json"), pruned);
        if (pruned) {
            // Parsing the file back checks what was written to disk, not only what is held in
            // memory.
            const auto file = zarvo::parse_journal(pending_file());
            ASSERT_TRUE(file);
            EXPECT_EQ(file->pending, state().pending);
        }
    }
}

// Each row varies one profile field, the balance text or the history length. Values that are
// well-formed but wrong for this wallet or token give INVALID_ZARVO_PROFILE, and so does a history
// of more than 100 operations. A seventh key, a field of the wrong JSON type or a decimals value
// beyond a byte gives INVALID_RESPONSE. The token may drop its prefix and change case, but the
// address must match OWNER in lower case.
TEST_F(ZarvoHistoryTest, ProfileBalanceAndHistoryChecks) {
    using Change = std::function<void(base::json::Value&)>;
    struct Case {
        const char* why;
        Change change;
        std::string balance;
        std::size_t history_size;
        std::string_view error;
    };
    const auto keep = [](base::json::Value&) {};
    const std::string wrong_token = "0x" + std::string(40, '5');
    // Rewrites the expected token as bare upper-case hex, which the check accepts as the same
    // contract.
    const auto no_prefix_upper = [](base::json::Value& p) {
        std::string token(zarvo::TOKEN_CONTRACT.substr(2));
        for (char& ch : token) ch = static_cast<char>(std::toupper(ch));
        p["token"] = token;
    };
    const Case cases[] = {
        {"as required", keep, "10000", 0, ""},
        {"balance zero", keep, "0", 0, ""},
        {"token in upper case without prefix", no_prefix_upper, "1", 0, ""},
        {"100 operations", keep, "1", 100, ""},
        {"101 operations", keep, "1", 101, "INVALID_ZARVO_PROFILE"},
        {"balance with a leading zero", keep, "01", 0, "INVALID_ZARVO_PROFILE"},
        {"balance with a decimal point", keep, "1.5", 0, "INVALID_ZARVO_PROFILE"},
        {"symbol in lower case", [](auto& p) { p["symbol"] = "z"; }, "1", 0,
         "INVALID_ZARVO_PROFILE"},
        {"18 decimals", [](auto& p) { p["decimals"] = 18; }, "1", 0, "INVALID_ZARVO_PROFILE"},
        {"protocol 2", [](auto& p) { p["protocol"] = 2; }, "1", 0, "INVALID_ZARVO_PROFILE"},
        {"chain 1", [](auto& p) { p["chainId"] = 1; }, "1", 0, "INVALID_ZARVO_PROFILE"},
        {"another token", [&](auto& p) { p["token"] = wrong_token; }, "1", 0,
         "INVALID_ZARVO_PROFILE"},
        {"address in upper case",
         [](auto& p) { p["address"] = "0x19E7E376E7C213B7E7E7E46CC70A5DD086DAFF2A"; }, "1", 0,
         "INVALID_ZARVO_PROFILE"},
        {"a seventh key", [](auto& p) { p["extra"] = 1; }, "1", 0, "INVALID_RESPONSE"},
        {"chain as text", [](auto& p) { p["chainId"] = "263031"; }, "1", 0, "INVALID_RESPONSE"},
        {"decimals 256", [](auto& p) { p["decimals"] = 256; }, "1", 0, "INVALID_RESPONSE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        base::json::Value profile = backend::zarvo_profile(OWNER);
        c.change(profile);
        std::vector<OperationZ> history;
        for (std::size_t i = 0; i < c.history_size; ++i) {
            char id[64];
            // The ids differ only in their last 12 hex digits, so i = 10 gives ...-00000000000a,
            // still lower case. Failed needs no hash, so every entry passes on its own and only
            // the count decides the row.
            std::snprintf(id, sizeof id, "6f1c1f5e-8b1a-4c8e-9d2e-%012zx", i);
            history.push_back(backend::operation(id, LocalStatus::Failed, Direction::Outgoing,
                                                 std::string(OWNER), std::string(PAYEE)));
        }
        // Clears the previous row's profile so the has_value check below sees this row alone.
        core().lock();
        sign_in(core());
        EXPECT_EQ(outcome(accept_bodies(profile.dump(), backend::zarvo_balance(c.balance),
                                        backend::zarvo_history(history))),
                  c.error);
        // A refused snapshot stores no profile; an accepted one stores the balance text as given,
        // so "0" stays "0".
        EXPECT_EQ(state().profile.has_value(), c.error.empty());
        if (c.error.empty()) {
            EXPECT_EQ(state().balance, c.balance);
        }
    }
}

// 1'048'577 bytes, one past 2^20, is over the size bound for a reply. The rows show the bodies are
// handled in the order profile, balance, history, each bounded before it is parsed. An oversized
// profile wins over an unreadable balance and history, and an unreadable balance is reported
// before the oversized history is looked at. An empty operation object fails as a malformed reply
// rather than as a broken rule.
TEST_F(ZarvoHistoryTest, RepliesAreBoundedBeforeTheyAreRead) {
    std::string large(1'048'577, ' ');
    const std::string profile = compact(backend::zarvo_profile(OWNER));
    const std::string balance = backend::zarvo_balance("1");
    const std::string history = backend::zarvo_history({});
    struct Case {
        const char* why;
        std::string_view profile, balance, history;
        std::string_view error;
    };
    const Case cases[] = {
        {"profile too large", large, "x", "x", "RESPONSE_TOO_LARGE"},
        {"balance unreadable", profile, "x", large, "INVALID_RESPONSE"},
        {"history too large", profile, balance, large, "RESPONSE_TOO_LARGE"},
        {"history unreadable", profile, balance, R"({"operations":[{}]})", "INVALID_RESPONSE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(outcome(accept_bodies(c.profile, c.balance, c.history)), c.error);
    }
}

// read_zarvo_operation parses one operation and checks it against the id asked for. It returns the
// operation without touching the stored history.
TEST_F(ZarvoHistoryTest, ReadOperationChecksWithoutStoring) {
    const AuthRequest request = zarvo_request();
    const std::string body = compact(to_json(sent('a', LocalStatus::Queued)));
    const auto read =
        core().read_zarvo_operation(request, backend::operation_id('a'), bytes_of(body));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, sent('a', LocalStatus::Queued));
    EXPECT_TRUE(state().operations.empty());

    // A request made for an operation lookup rather than for zarvo access, so passing it is
    // refused as WRONG_TICKET.
    const AuthRequest lookup = Probe::request(core(), Purpose::Operation{true, "x"});
    const std::string zero = compact(to_json(sent('a', LocalStatus::Queued, "0")));
    std::string unknown_status = body;
    // Changes the one status word to "queueD". Status names are matched exactly, and an unknown
    // one counts as a malformed reply, not a broken rule.
    unknown_status.replace(unknown_status.find("queued"), 6, "queueD");
    struct Case {
        const char* why;
        const AuthRequest& request;
        char asked;
        std::string_view body;
        std::string_view error;
    };
    const Case cases[] = {
        {"another operation", request, 'b', body, "ZARVO_OPERATION_MISMATCH"},
        {"an operation lookup's request", lookup, 'a', body, "WRONG_TICKET"},
        {"unknown status word", request, 'a', unknown_status, "INVALID_RESPONSE"},
        {"breaks a rule", request, 'a', zero, "INVALID_ZARVO_HISTORY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(outcome(core().read_zarvo_operation(c.request, backend::operation_id(c.asked),
                                                      bytes_of(c.body))),
                  c.error);
    }
}

// A request taken before the lock stays refused: first LOCKED while the core is locked, then
// STALE_TICKET after signing in again. No profile is stored.
TEST_F(ZarvoHistoryTest, RepliesToAnEarlierAccessAreRefused) {
    const AuthRequest request = zarvo_request();
    const std::string profile = compact(backend::zarvo_profile(OWNER));
    const std::string balance = backend::zarvo_balance("1");
    const std::string history = backend::zarvo_history({});
    const auto accept_old = [&] {
        return outcome(core().accept_zarvo_snapshot(request, bytes_of(profile), bytes_of(balance),
                                                    bytes_of(history), {}));
    };
    core().lock();
    EXPECT_EQ(accept_old(), "LOCKED");
    sign_in(core());
    EXPECT_EQ(accept_old(), "STALE_TICKET");
    EXPECT_FALSE(state().profile);
}

// Each step keeps the earlier condition, so the errors show the order of the checks: locked before
// signed out, and signed out before an empty state().token.
TEST_F(ZarvoHistoryTest, RequestNeedsAccessAndTheMode) {
    state().token.reset();
    EXPECT_EQ(outcome(core().zarvo_request()), "ZARVO_UNAVAILABLE");
    Probe::clear_access(core());
    EXPECT_EQ(outcome(core().zarvo_request()), "LOGIN_REQUIRED");
    core().lock();
    EXPECT_EQ(outcome(core().zarvo_request()), "LOCKED");
}

// The first accept stores history b and balance 10000 with nothing pending. Then pending a comes
// back confirmed, so the prune must write the journal, and the directory in its place makes that
// write fail with STORAGE_INVALID. The in-memory pending list is still emptied and storage is
// blocked. The held history and balance stay from the first snapshot, not from the refused one
// with balance 5.
TEST_F(ZarvoHistoryTest, FailedPruneWriteBlocksAndKeepsThePreviousSnapshot) {
    ASSERT_TRUE(accept({sent('b', LocalStatus::Confirmed)}));
    state().pending = {saved('a')};
    // A directory in the file's place: the replace refuses it.
    std::filesystem::create_directory(store() / "zarvo-pending.json");
    EXPECT_EQ(outcome(accept({sent('a', LocalStatus::Confirmed)}, {}, "5")), "STORAGE_INVALID");
    EXPECT_TRUE(state().pending.empty());
    EXPECT_TRUE(Probe::storage_blocked(core()));
    EXPECT_EQ(ids_of(state().operations), ids("b"));
    EXPECT_EQ(state().balance, "10000");
}

/// Ten minutes and a millisecond past the expiry of every `saved` entry's authorization.
constexpr std::int64_t LONG_EXPIRED_MS = 1'768'478'580'000 + 600'001;

// With the wall clock past every pending entry's authorization, release_expired_zarvo takes the
// ids whose lookup answered not found. A pending entry is released only when its id is in that
// list and absent from the held history. Each released entry leaves the pending list, and the
// journal is rewritten to match. The transfer then reappears as an outgoing Failed operation at
// the head of the history, the later pending entry first.
TEST_F(ZarvoHistoryTest, ReleaseTakesOnlyLongExpiredTransfersTheBackendDoesNotKnow) {
    struct Case {
        const char* why;
        std::vector<OperationZ> history;
        std::string_view not_found;  // tags of the ids whose lookup answered 404
        std::string_view kept;
        std::string_view failed;  // the failed operations leading the history, in order
    };
    const Case cases[] = {
        // The latest entry first, as the view showed them while pending.
        {"both unknown to the backend", {}, "ab", "", "ba"},
        {"only one", {}, "b", "a", "b"},
        {"none", {}, "", "ab", ""},
        {"ids not pending are ignored", {}, "cd", "ab", ""},
        // The history knows it, so the backend does: a 404 for it proves nothing.
        {"one in the history, still open", {sent('b', LocalStatus::Submitted)}, "ab", "b", "a"},
    };
    // Set once, because every row's saved entries carry the same authorization time.
    m_clock->wall = LONG_EXPIRED_MS;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Signing in and saving the journal gives each row a and b pending both in memory and on
        // disk before the release rewrites the file.
        sign_in(core());
        state().pending = {saved('a'), saved('b')};
        ASSERT_TRUE(Probe::save_zarvo_journal(core()));
        ASSERT_TRUE(accept(c.history));
        // The request is taken after accept; release needs a zarvo access ticket from the current
        // sign-in.
        ASSERT_TRUE(core().release_expired_zarvo(zarvo_request(), ids(c.not_found)));
        EXPECT_EQ(ids_of(state().pending), ids(c.kept));
        const auto file = zarvo::parse_journal(pending_file());
        ASSERT_TRUE(file);
        EXPECT_EQ(file->pending, state().pending);

        std::vector<std::string> failed;
        for (const OperationZ& operation : state().operations) {
            // Released transfers lead the history, so counting stops at the first operation that
            // is not Failed.
            if (operation.status != LocalStatus::Failed) break;
            EXPECT_EQ(operation.direction, Direction::Outgoing);
            EXPECT_EQ(operation.from, OWNER);
            failed.push_back(operation.operation_id);
        }
        EXPECT_EQ(failed, ids(c.failed));
        // Nothing else is added or dropped: the history's own operations plus one for each
        // released id.
        EXPECT_EQ(state().operations.size(), c.failed.size() + c.history.size());
    }
}

// The first three calls are refused with WRONG_TICKET for a profile request, LOCKED while locked,
// and STALE_TICKET after signing in again. None of them releases the pending entry.
TEST_F(ZarvoHistoryTest, ReleaseFailures) {
    m_clock->wall = LONG_EXPIRED_MS;
    sign_in(core());
    state().pending = {saved('a')};
    ASSERT_TRUE(accept({}));
    const AuthRequest request = zarvo_request();
    const auto profile = core().profile_request();
    ASSERT_TRUE(profile);
    EXPECT_EQ(outcome(core().release_expired_zarvo(*profile, ids("a"))), "WRONG_TICKET");
    core().lock();
    EXPECT_EQ(outcome(core().release_expired_zarvo(request, ids("a"))), "LOCKED");
    sign_in(core());
    EXPECT_EQ(outcome(core().release_expired_zarvo(request, ids("a"))), "STALE_TICKET");
    EXPECT_EQ(ids_of(state().pending), ids("a"));

    // A directory in the file's place: the replace refuses it.
    std::filesystem::create_directory(store() / "zarvo-pending.json");
    // Pending a is unknown to an empty history, so nothing is pruned and no write meets the
    // directory here; only the release below tries to rewrite the journal.
    ASSERT_TRUE(accept({}));
    EXPECT_EQ(outcome(core().release_expired_zarvo(zarvo_request(), ids("a"))), "STORAGE_INVALID");
    // As with the failed prune, the failed write still empties the in-memory list and blocks
    // storage.
    EXPECT_TRUE(state().pending.empty());
    EXPECT_TRUE(Probe::storage_blocked(core()));
}

}  // namespace
}  // namespace zarvo_wallet_core
