/*
 * Tests Host, which sits between the desktop app and a real wallet core. view and view_locked
 * raise a revision counter under the host's state mutex and build an AppView from the wallet
 * snapshot and the sync fields. http_error and operation_error turn backend failures into UI
 * codes, and may end the session or mark an operation unknown. begin_unlock, begin_login and
 * finish_unlock check an epoch that raise_epoch advances, so work started under an older epoch is
 * refused. Once the mutex is poisoned, every path that needs the core answers CORE_UNAVAILABLE.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "desktop/host.hpp"
#include "host_fixture.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using zarvo_wallet_core::AuthRequest;
using zarvo_wallet_core::LocalStatus;
using zarvo_wallet_core::Purpose;
using zarvo_wallet_core::WalletCore;

// Two views in a row differ only in revision, 1 then 2. view_locked through an already held guard
// continues the same counter to 3.
TEST_F(HostTest, EveryViewRaisesTheRevisionByOneAndChangesNothingElse) {
    Host& host = signed_in_host();
    const auto first = host.view();
    const auto second = host.view();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->revision, 1u);
    EXPECT_EQ(second->revision, 2u);
    EXPECT_EQ(first->wallet, second->wallet);
    auto held = host.guard();
    EXPECT_EQ(host.view_locked(*held).revision, 3u);
}

// The revision is a 64-bit unsigned count that wraps: from the maximum, the next view answers 0,
// and the one after that answers 1.
TEST_F(HostTest, RevisionWrapsAtTheLargestValue) {
    Host& host = locked_host();
    {
        auto held = host.guard();
        (*held)->revision = std::numeric_limits<std::uint64_t>::max();
        EXPECT_EQ(host.view_locked(*held).revision, 0u);
    }
    EXPECT_EQ(host.view()->revision, 1u);
}

// Sync fields set under the guard appear in views while the user is signed in. Once 300 seconds on
// the monotonic clock pass the idle limit, the view locks the wallet. That view clears both
// fields, and they are also cleared in the host's own state, not only in the answer.
TEST_F(HostTest, SyncFieldsStayWhileSignedInAndAreClearedForGoodOnceNot) {
    Host& host = signed_in_host();
    {
        auto held = host.guard();
        (*held)->last_sync_at = 1'700'000'000'123;
        (*held)->sync_error = "API_UNAVAILABLE";
    }
    const auto signed_in = host.view();
    ASSERT_TRUE(signed_in);
    EXPECT_EQ(signed_in->last_sync_at, 1'700'000'000'123u);
    EXPECT_EQ(signed_in->sync_error, "API_UNAVAILABLE");

    // The idle time runs out: the view itself locks the wallet.
    m_clock->mono += 300s;
    const auto idle = host.view();
    ASSERT_TRUE(idle);
    EXPECT_TRUE(idle->wallet.locked);
    EXPECT_FALSE(idle->last_sync_at);
    EXPECT_FALSE(idle->sync_error);
    auto held = host.guard();
    EXPECT_FALSE((*held)->last_sync_at);
    EXPECT_FALSE((*held)->sync_error);
}

// The view serialises to four keys in the order revision, wallet, lastSyncAt, syncError. Missing
// sync fields become null. A PreparedView nests the whole view under state next to the draft.
TEST_F(HostTest, ViewWritesFourKeysWithTheSnapshotAsTheCoreWritesIt) {
    Host& host = locked_host();
    const auto view = host.view();
    ASSERT_TRUE(view);
    const std::string snapshot = zarvo_wallet_core::compact(to_json(view->wallet));
    EXPECT_EQ(json_text(*view),
              R"({"revision":1,"wallet":)" + snapshot + R"(,"lastSyncAt":null,"syncError":null})");

    AppView synced = *view;
    synced.last_sync_at = 42;
    synced.sync_error = "SESSION_EXPIRED";
    EXPECT_EQ(json_text(synced), R"({"revision":1,"wallet":)" + snapshot +
                                     R"(,"lastSyncAt":42,"syncError":"SESSION_EXPIRED"})");
    EXPECT_EQ(json_text(UiError{"WALLET_LOCKED"}), R"({"code":"WALLET_LOCKED"})");

    const zarvo_wallet_core::DraftView draft{};
    EXPECT_EQ(json_text(PreparedView{*view, draft}),
              R"({"state":)" + json_text(*view) + R"(,"draft":)" +
                  zarvo_wallet_core::compact(to_json(draft)) + "}");
}

// The status decides whether the session ends: any 401, or a 403 whose code is
// WALLET_UNREGISTERED. The same code with 400 keeps the session. Every row answers the backend's
// own code.
TEST_F(HostTest, HttpErrorEndsTheSessionOnlyFor401AndFor403Unregistered) {
    struct Case {
        ApiError error;
        bool ends_session;
    };
    const Case cases[] = {
        {{"SESSION_EXPIRED", 401}, true},
        {{"RATE_LIMITED", 401}, true},
        {{"WALLET_UNREGISTERED", 403}, true},
        {{"ACCESS_DENIED", 403}, false},
        {{"RATE_LIMITED", 403}, false},
        // The code alone does not end it; the status decides.
        {{"WALLET_UNREGISTERED", 400}, false},
        {{"API_UNAVAILABLE", 500}, false},
        {{"API_UNAVAILABLE", 0}, false},
    };
    Host& host = signed_in_host();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.error.code) + " " + std::to_string(c.error.status));
        with_core([](WalletCore& core) {
            // Each row signs in again with the largest expiry, so a session ended by an earlier
            // row cannot change this row's outcome.
            Probe::set_session(core, zarvo_wallet_core::SESSION_TOKEN,
                               std::numeric_limits<std::int64_t>::max());
        });
        const AuthRequest request =
            with_core([](WalletCore& core) { return Probe::request(core, Purpose::Zarvo{}); });
        EXPECT_EQ(host.http_error(request, c.error), UiError{c.error.code});
        EXPECT_EQ(with_core([](WalletCore& core) { return Probe::signed_in(core); }),
                  !c.ends_session);
    }
}

// The request carries the first token. The session is then replaced by another token. A 401 for
// the old request still answers its code but leaves the new session signed in.
TEST_F(HostTest, A401ForAnOlderTokenLeavesTheNewSession) {
    Host& host = signed_in_host();
    const AuthRequest older =
        with_core([](WalletCore& core) { return Probe::request(core, Purpose::Zarvo{}); });
    with_core([](WalletCore& core) {
        Probe::set_session(core, "0123456789012345678901234567890123456789012",
                           std::numeric_limits<std::int64_t>::max());
    });
    EXPECT_EQ(host.http_error(older, {"SESSION_EXPIRED", 401}).code, "SESSION_EXPIRED");
    EXPECT_TRUE(with_core([](WalletCore& core) { return Probe::signed_in(core); }));
}

class OperationErrorTest : public HostTest {
  protected:
    /// A host over a signed-in core with one confirmed native transfer, not yet final; returns
    /// the lookup request for it.
    AuthRequest host_with_open_operation() {
        // The profile is accepted before the transfer is confirmed, so the core holds exactly one
        // operation record, which status() reads with front().
        auto core = signed_in_core();
        accept(core, profile());
        m_id = confirmed(core, native_input()).operation_id;
        make_host(std::move(core));
        return with_core([&](WalletCore& core) {
            return Probe::request(core, Purpose::Operation{true, m_id});
        });
    }

    LocalStatus status() {
        return with_core([](WalletCore& core) { return Probe::records(core).front().status; });
    }

    std::string m_id;
};

// A failed lookup marks the local record Unknown and answers the backend's code. A status of 0
// does not end the session.
TEST_F(OperationErrorTest, MarksTheOperationUnknownAndAnswersTheBackendCode) {
    const AuthRequest request = host_with_open_operation();
    EXPECT_EQ(host().operation_error(request, {"API_UNAVAILABLE", 0}).code, "API_UNAVAILABLE");
    EXPECT_EQ(status(), LocalStatus::Unknown);
    EXPECT_TRUE(with_core([](WalletCore& core) { return Probe::signed_in(core); }));
}

TEST_F(OperationErrorTest, PrefersTheCoresCode) {
    const AuthRequest request = host_with_open_operation();
    std::filesystem::remove(store() / "journal.json");
    break_journal();
    // The journal cannot be written: that code wins over the backend's, and a 401 still ends
    // the session.
    EXPECT_EQ(host().operation_error(request, {"SESSION_EXPIRED", 401}).code, "STORAGE_INVALID");
    EXPECT_FALSE(with_core([](WalletCore& core) { return Probe::signed_in(core); }));
}

// The id matches no record, so the core's OPERATION_NOT_FOUND replaces the backend's 503, and the
// one real record keeps its Saved status.
TEST_F(OperationErrorTest, UnknownOperationGivesTheCoresCode) {
    host_with_open_operation();
    const AuthRequest unknown = with_core([](WalletCore& core) {
        return Probe::request(core,
                              Purpose::Operation{true, "00000000-0000-4000-8000-000000000000"});
    });
    EXPECT_EQ(host().operation_error(unknown, {"API_UNAVAILABLE", 503}).code,
              "OPERATION_NOT_FOUND");
    EXPECT_EQ(status(), LocalStatus::Saved);
}

/// A store holding the suite's key file, unlocked by the host's own begin and finish.
class UnlockFinishTest : public HostTest {
  protected:
    // Plants the suite's key file and metadata for its owner, then opens a locked host over them.
    // Every test here starts locked, with a wallet present.
    void SetUp() override {
        HostTest::SetUp();
        plant("wallet.json", key_text());
        plant("metadata.json", metadata_text(s_owner, true));
        locked_host();
    }

    /// The completion of an unlock begun under `epoch`, decrypted as the blocking pool does.
    zarvo_wallet_core::UnlockCompletion decrypted(std::uint64_t epoch) {
        // begin_unlock checks the epoch and answers a job. decrypt runs on that job without the
        // host, as the blocking pool would. The result is only applied by finish_unlock.
        auto job = host().begin_unlock(epoch);
        EXPECT_TRUE(job) << job.error();
        return std::move(*job).decrypt(password());
    }

    bool unlocked() {
        return with_core([](WalletCore& core) { return Probe::unlocked(core); });
    }
};

// finish_unlock under the same epoch the unlock began with applies the key. This is the first view
// built, so its revision is 1.
TEST_F(UnlockFinishTest, FinishUnderTheSameEpochUnlocksAndAnswersTheView) {
    const std::uint64_t epoch = host().raise_epoch();
    const auto view = host().finish_unlock(epoch, decrypted(epoch));
    ASSERT_TRUE(view) << view.error();
    EXPECT_FALSE(view->wallet.locked);
    EXPECT_EQ(view->revision, 1u);
    EXPECT_TRUE(unlocked());
}

TEST_F(UnlockFinishTest, StaleOrPoisonedFinishDropsTheCompletionAndStaysLocked) {
    const std::uint64_t epoch = host().raise_epoch();
    auto completion = decrypted(epoch);
    // A lock or another access action raised the epoch meanwhile; the core's own generation is
    // unchanged, so only the epoch keeps this key out.
    host().raise_epoch();
    // The completion began under the older epoch, so finish answers STALE_ACTION and drops it. The
    // next view's revision of 1 shows that the refused finish built no view.
    EXPECT_EQ(host().finish_unlock(epoch, std::move(completion)).error(), "STALE_ACTION");
    EXPECT_FALSE(unlocked());
    EXPECT_EQ(host().view()->revision, 1u);

    const std::uint64_t again = host().raise_epoch();
    completion = decrypted(again);
    poison();
    // Poisoned after a fresh begin, so even a finish under the current epoch answers
    // CORE_UNAVAILABLE.
    EXPECT_EQ(host().finish_unlock(again, std::move(completion)).error(), "CORE_UNAVAILABLE");
}

// Both begins check the epoch before reaching the core, so a stale epoch answers STALE_ACTION
// whatever the core's state.
TEST_F(UnlockFinishTest, BeginsRefuseAStaleEpoch) {
    const std::uint64_t epoch = host().raise_epoch();
    host().raise_epoch();
    EXPECT_EQ(host().begin_unlock(epoch).error(), "STALE_ACTION");
    EXPECT_EQ(host().begin_login(epoch).error(), "STALE_ACTION");
    // The current epoch passes to the core, which refuses a login while locked.
    EXPECT_EQ(host().begin_login(host().epoch()).error(), "LOCKED");
}

// After poisoning, guard, view and both begins fail with CORE_UNAVAILABLE. http_error still
// answers the backend's code, while operation_error answers the core's failure. emit sends nothing
// because it cannot build a view. The last check shows the poison persists.
TEST_F(HostTest, AThrowUnderTheGuardPoisonsTheMutexForGood) {
    Host& host = signed_in_host();
    const AuthRequest request =
        with_core([](WalletCore& core) { return Probe::request(core, Purpose::Zarvo{}); });
    poison();
    EXPECT_EQ(host.guard().error(), "CORE_UNAVAILABLE");
    EXPECT_EQ(host.view().error(), "CORE_UNAVAILABLE");
    EXPECT_EQ(host.begin_login(host.epoch()).error(), "CORE_UNAVAILABLE");
    EXPECT_EQ(host.begin_unlock(host.epoch()).error(), "CORE_UNAVAILABLE");
    // The backend's code still comes back; the operation error says the core is gone.
    EXPECT_EQ(host.http_error(request, {"SESSION_EXPIRED", 401}).code, "SESSION_EXPIRED");
    EXPECT_EQ(host.operation_error(request, {"SESSION_EXPIRED", 401}).code, "CORE_UNAVAILABLE");
    emit(*m_platform, host);
    EXPECT_TRUE(m_platform->events().empty());
    EXPECT_EQ(host.guard().error(), "CORE_UNAVAILABLE");
}

// Each emit builds a fresh view, so two emits send revisions 1 and 2 under the event name
// wallet-state.
TEST_F(HostTest, EmitSendsAFreshViewAsWalletState) {
    Host& host = locked_host();
    emit(*m_platform, host);
    emit(*m_platform, host);
    const auto events = m_platform->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "wallet-state");
    EXPECT_TRUE(events[0].payload.starts_with(R"({"revision":1,)"));
    EXPECT_TRUE(events[1].payload.starts_with(R"({"revision":2,)"));
}

}  // namespace
}  // namespace desktop
