#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "wallet-core/clock.hpp"
#include "wallet-core/journal.hpp"
#include "wallet-core/login.hpp"
#include "wallet-core/snapshot.hpp"
#include "wallet-core/storage.hpp"
#include "wallet-core/ticket.hpp"
#include "wallet-core/transfer.hpp"
#include "wallet-core/unlock.hpp"
#include "wallet-core/zarvo_state.hpp"
#include "wallet-core/zarvo_transfer.hpp"

namespace zarvo_wallet_core {

/// The backend sign-in session.
struct Session {
    /// The bearer token; wiped when the session is dropped.
    base::Secret token;
    /// End of the session, Unix milliseconds.
    std::int64_t expires_ms = 0;
};

/// The wallet's whole state: access (lock, idle lock, session), the store and everything built on
/// them. Move-only. It has no lock of its own and performs no network input or output: its owner
/// calls one operation at a time, each running to completion, and carries the request objects the
/// core issues to the backend. The methods are grouped one source file per concern, named in the
/// comment above each group.
///
/// Invariants: no `session` without a signer, and none without an address; `generation` only
/// grows, so a ticket issued before any loss or change of access is stale; `instance` never
/// changes.
class WalletCore {
  public:
    WalletCore(WalletCore&&) noexcept = default;
    WalletCore& operator=(WalletCore&&) noexcept = default;
    WalletCore(const WalletCore&) = delete;
    WalletCore& operator=(const WalletCore&) = delete;
    ~WalletCore() = default;

    // Access control (access.cpp).

    /// Applies the idle lock (300 s on the monotonic clock, or more than 299,999 ms on the wall
    /// clock, since the last activity) and then the session's expiry, which clears access but
    /// keeps the wallet unlocked. Every operation that needs access calls it first.
    void tick();

    /// Ticks, then records user activity now. Fails with "LOCKED" (nothing stamped).
    [[nodiscard]] base::Status activity();

    /// Clears access and drops the signer, wiping the key. Locking a locked core still makes every
    /// earlier ticket stale.
    void lock();

    /// Ticks, then requires an unlocked, signed-in wallet: "LOCKED" or "LOGIN_REQUIRED".
    [[nodiscard]] base::Status require_auth();

    /// Ticks, then requires that the ticket was issued by this opening of the store, for the
    /// current address and access generation ("LOCKED" first, then "STALE_TICKET"), and that the
    /// wallet is still signed in ("LOGIN_REQUIRED"). The purpose is left to the caller.
    [[nodiscard]] base::Status check_ticket(const Ticket& ticket);

    // Opening, creating, importing and exporting (store.cpp).

    /// Opens the application-data directory at the absolute path (created 0700 if missing) and
    /// returns a locked core holding its process lock, after re-reading every file of the store
    /// and re-verifying every journal record's signature. Writes nothing but the directory and
    /// "wallet.lock". Fails with the storage's open or read codes, "JOURNAL_CORRUPT",
    /// "JOURNAL_MISMATCH", a canonical-address message, a record-validation code, a pending-file
    /// code or "random source failed"; a failure releases everything, the lock included.
    [[nodiscard]] static base::Result<WalletCore> open(const std::filesystem::path& dir);

    /// `open` with the given clock in place of a new system clock (for tests).
    [[nodiscard]] static base::Result<WalletCore> open(const std::filesystem::path& dir,
                                                       std::shared_ptr<const Clock> clock);

    /// Creates a key file for a new key in a store without one, reads it back, decrypts it and
    /// unlocks with it. Returns the address text. Fails with "WALLET_EXISTS", a storage read code,
    /// a key-file message, a metadata write code or "WALLET_ADDRESS_MISMATCH"; after a failure
    /// past the key file's creation the file stays and the wallet is locked. Runs two key
    /// derivations; the password is wiped when the call ends.
    [[nodiscard]] base::Result<std::string> create(base::Secret password);

    /// Installs the key file at `source` (any permissions, at most 64 KiB) byte for byte as the
    /// store's "wallet.json" after decrypting it with the password, then unlocks with it and
    /// records that a backup exists. Returns the address text. Fails with "WALLET_EXISTS" (also
    /// when the journal has records), a storage code or a key-file message; nothing is written
    /// before the decryption succeeded. The password is wiped when the call ends.
    [[nodiscard]] base::Result<std::string> import(const std::filesystem::path& source,
                                                   base::Secret password);

    /// Copies "wallet.json" to `destination`, a new file outside the store (never replaced), and
    /// records the first backup in "metadata.json". Needs the wallet unlocked, not signed in.
    /// Fails with "LOCKED", "INVALID_BACKUP_PATH", "BACKUP_INSIDE_WALLET", a key-file message,
    /// "STORAGE_WRITE_FAILED", "STORAGE_SYNC_FAILED", "DESTINATION_EXISTS_OR_WRITE_FAILED" or a
    /// metadata write code (the backup is written then).
    [[nodiscard]] base::Status export_backup(const std::filesystem::path& destination);

    // Unlocking (unlock.cpp).

    /// Locks the wallet (making every earlier job and ticket stale) and hands out the job that
    /// decrypts the key file. Fails with the key-file reader's message; locked either way.
    [[nodiscard]] base::Result<UnlockJob> begin_unlock();

    /// Installs the signer of the completion of the latest `begin_unlock`, checked against the
    /// store's address and journal. Fails with "STALE_UNLOCK" (an earlier job, another opening,
    /// or any loss of access since: the signer is wiped), else the decryption message, else a code
    /// of accepting the signer; the wallet stays locked on every failure.
    [[nodiscard]] base::Status finish_unlock(UnlockCompletion completion);

    // Sign-in session (session.cpp).

    /// Signs the wallet out (clearing access, so every earlier request is stale) and starts a
    /// sign-in attempt under a fresh login id. Fails with "LOCKED" or "BACKUP_REQUIRED" (no backup
    /// exported yet), or "random source failed", changing nothing.
    [[nodiscard]] base::Result<LoginRequest> begin_login();

    /// Signs the backend's sign-in challenge (the reply body) for the attempt, once, and returns
    /// the verify body. Fails with "LOCKED", "STALE_TICKET" (another attempt, a loss of access
    /// since, or a challenge already signed), "WRONG_TICKET", "RESPONSE_TOO_LARGE",
    /// "INVALID_RESPONSE", a message of the signer's challenge checks or "invalid timestamp",
    /// changing nothing.
    [[nodiscard]] base::Result<wire::VerifyBody> sign_challenge(const LoginRequest& request,
                                                                std::span<const std::uint8_t> body);

    /// Accepts the session of the verify reply for the attempt whose challenge was signed and has
    /// not expired: the wallet's own address, a token of 43 URL-safe characters, an expiry after
    /// now and at most 1,830,000 ms ahead. Replaces any session and ends the attempt. Fails with
    /// "LOCKED", "STALE_TICKET", "WRONG_TICKET", "RESPONSE_TOO_LARGE", "INVALID_RESPONSE",
    /// "invalid timestamp" or "INVALID_SESSION", changing nothing (the attempt may be retried);
    /// a refused token is wiped.
    [[nodiscard]] base::Status accept_session(const LoginRequest& request,
                                              std::span<const std::uint8_t> body);

    /// The backend refused the session of this request: clears access. Fails with a ticket code,
    /// or "STALE_TICKET" when the request carries another session's token (nothing changes).
    [[nodiscard]] base::Status reject_session(const AuthRequest& request);

    // Profile and balances (profile.cpp).

    /// Ticks, then issues the request for GET "/v1/profile" under a new profile request number;
    /// only a reply to the newest one can be accepted. The host also takes one for the bearer
    /// token of its sign-out request and never hands it back. Fails with "LOCKED" or
    /// "LOGIN_REQUIRED", changing nothing.
    [[nodiscard]] base::Result<AuthRequest> profile_request();

    /// Checks the reply to the newest profile request completely (network, wallet, recipients,
    /// groups) and stores it. A profile that differs in any field from the stored one (or the
    /// first) raises the profile version and drops the balances, the pending prepare and the
    /// draft. Fails with a ticket code ("STALE_TICKET" also for another purpose or an older
    /// request), "RESPONSE_TOO_LARGE", "INVALID_RESPONSE", "INVALID_PROFILE", "DUPLICATE_GROUP"
    /// or a recipient or group check's error, storing nothing.
    [[nodiscard]] base::Status accept_profile(const AuthRequest& request,
                                              std::span<const std::uint8_t> body);

    /// Ticks, then issues the request for GET "/v1/balances" under a new balances request number
    /// and the current profile version. Fails with "LOCKED", "LOGIN_REQUIRED" or
    /// "PROFILE_REQUIRED", changing nothing.
    [[nodiscard]] base::Result<AuthRequest> balances_request();

    /// Checks the reply to the newest balances request, made under the current profile (canonical
    /// amounts, exactly one entry per profile group in any order) and stores it as received.
    /// Fails with a ticket code, "RESPONSE_TOO_LARGE", "INVALID_RESPONSE", a canonical-integer
    /// message, "PROFILE_REQUIRED" or "BALANCE_GROUP_MISMATCH", storing nothing.
    [[nodiscard]] base::Status accept_balances(const AuthRequest& request,
                                               std::span<const std::uint8_t> body);

    // Transfer preparation and drafts (prepare.cpp).

    /// Checks the user's native or group transfer against the profile and the journal and
    /// returns the prepare request for it; the transfer waits for the answer in place of any
    /// earlier one, and the draft is dropped. Fails, changing nothing, with "LOCKED",
    /// "LOGIN_REQUIRED", "STORAGE_BLOCKED_REOPEN_REQUIRED", an amount error, "INVALID_RECIPIENT",
    /// "INVALID_RECIPIENT_CHECKSUM", "PROFILE_REQUIRED", "INVALID_GROUP", "GROUP_FORBIDDEN",
    /// "RECIPIENT_FORBIDDEN", "OPERATION_PENDING", "HISTORY_FULL" or "random source failed".
    [[nodiscard]] base::Result<PrepareRequest> begin_prepare(const wire::TransferInput& input);

    /// Checks the backend's answer to the waiting prepare and turns it into the draft, which
    /// expires 60 s after now or at a group transfer's deadline, whichever comes first. Fails,
    /// changing nothing (the prepare keeps waiting), with a ticket code, "WRONG_TICKET",
    /// "STORAGE_BLOCKED_REOPEN_REQUIRED", "RESPONSE_TOO_LARGE", "INVALID_RESPONSE", an error of
    /// `validate_prepared`, "OPERATION_PENDING", "INVALID_DEADLINE" or a canonical-integer message.
    [[nodiscard]] base::Result<DraftView> finalize_draft(const AuthRequest& request,
                                                         std::span<const std::uint8_t> body);

    /// Drops the draft, else the waiting prepare, with this id (a late answer to it is then
    /// stale); the backend is not told. Fails with "LOCKED", "LOGIN_REQUIRED" or
    /// "DRAFT_NOT_FOUND".
    [[nodiscard]] base::Status cancel_draft(std::string_view draft_id);

    // Confirmation and operation journal (operations.cpp).

    /// Signs the draft with this id, writes it to the journal as a "saved" record and puts its
    /// operation in flight, so that one submission may follow; returns the record's view. A
    /// draft already confirmed answers its record's view again, changing nothing. Fails with
    /// "LOCKED", "LOGIN_REQUIRED", "STORAGE_BLOCKED_REOPEN_REQUIRED", "DRAFT_NOT_FOUND",
    /// "DRAFT_EXPIRED", "OPERATION_PENDING", "HISTORY_FULL", "INVALID_GROUP", "random source
    /// failed" or a signer message, changing nothing; or with a journal write code, after which
    /// the record stays in memory, the storage is blocked and nothing is in flight.
    [[nodiscard]] base::Result<OperationView> confirm(std::string_view draft_id);

    /// Hands out the stored signed body of an open operation for sending, once for each time it
    /// was put in flight. Fails with "LOCKED", "LOGIN_REQUIRED",
    /// "STORAGE_BLOCKED_REOPEN_REQUIRED", "OPERATION_NOT_FOUND", "OPERATION_FINAL" or
    /// "RECONCILE_REQUIRED" (not in flight: a lookup must answer "not found" first).
    [[nodiscard]] base::Result<SubmitRequest> submission(std::string_view operation_id);

    /// The request for GET "/v1/operations/" and the id, for a journal record. Fails with
    /// "LOCKED", "LOGIN_REQUIRED", "STORAGE_BLOCKED_REOPEN_REQUIRED" or "OPERATION_NOT_FOUND".
    [[nodiscard]] base::Result<AuthRequest> operation_request(std::string_view operation_id);

    /// Applies the backend's report of an operation (the reply to a lookup or a submission) to
    /// its record and the journal, and returns the record's view. A final status never changes;
    /// a report older than the stored one, a non-final report or the same final one after a final
    /// one are ignored. Fails with a ticket code, "STORAGE_BLOCKED_REOPEN_REQUIRED",
    /// "WRONG_TICKET", "OPERATION_NOT_FOUND", "RESPONSE_TOO_LARGE", "INVALID_RESPONSE", an error of
    /// `validate_remote`, "FINAL_STATUS_CONFLICT", "invalid timestamp" or "RECEIPT_ID_MISMATCH",
    /// changing nothing; or with a journal write code (the record keeps the report in memory).
    [[nodiscard]] base::Result<OperationView> reconcile_operation(
        const AuthRequest& request, std::span<const std::uint8_t> body);

    /// The backend does not know the looked-up operation: an open record becomes "unknown" and
    /// its stored body may be submitted once more; a final record is left alone. Fails with a
    /// ticket code, "STORAGE_BLOCKED_REOPEN_REQUIRED", "WRONG_TICKET", "OPERATION_NOT_FOUND",
    /// "LOOKUP_REQUIRED" (the request was a submission) or a journal write code (nothing is put
    /// in flight).
    [[nodiscard]] base::Status operation_not_found(const AuthRequest& request);

    /// The exchange for the operation failed without a usable answer: an open record becomes
    /// "unknown" and leaves the flight, so a lookup must come before any new submission; a final
    /// record is left alone. Fails with a ticket code, "STORAGE_BLOCKED_REOPEN_REQUIRED",
    /// "WRONG_TICKET", "OPERATION_NOT_FOUND" or a journal write code.
    [[nodiscard]] base::Status operation_uncertain(const AuthRequest& request);

    /// Whether anything signed may still be under way: an open journal record, a private-token
    /// transfer in the pending list, or an open private-token operation in the history. Reads
    /// memory only (no clock, ticket or lock state).
    [[nodiscard]] bool has_pending_operations() const;

    // Snapshot (snapshot.cpp).

    /// Ticks (so an idle wallet shows locked and an expired session signed out), then copies
    /// everything the interface may see. Never fails; reads no file.
    [[nodiscard]] Snapshot snapshot();

    // Private-token snapshot and history (zarvo_history.cpp).

    /// Clears the private-token mode flag that opening sets, so that the snapshot shows the
    /// multi-asset workspace and the host takes the normal chains. Test builds only, on a fresh
    /// data directory (the private-token state read at the opening is no longer shown).
    void leave_private_token_mode();

    /// Ticks, then issues the request (purpose `Zarvo`) for the private-token profile, balance,
    /// history and operation lookups. Fails with "LOCKED", "LOGIN_REQUIRED" or
    /// "ZARVO_UNAVAILABLE", changing nothing.
    [[nodiscard]] base::Result<AuthRequest> zarvo_request();

    /// Reads and checks the backend's reply to the lookup of the operation `operation_id` for
    /// the owner of the request. Stores nothing. Fails with a ticket code, "WRONG_TICKET",
    /// "RESPONSE_TOO_LARGE", "INVALID_RESPONSE", an error of `zarvo::check_operation` or
    /// "ZARVO_OPERATION_MISMATCH" (another operation).
    [[nodiscard]] base::Result<zarvo::OperationZ> read_zarvo_operation(
        const AuthRequest& request, std::string_view operation_id,
        std::span<const std::uint8_t> body);

    /// Checks the private-token profile, balance and history replies, merges the looked-up
    /// operations the history lacks in front of it, checks every pending transfer against its
    /// operation, removes the pending transfers whose operation is final (rewriting the pending
    /// file) and then replaces the profile, balance and history. Fails with a ticket code,
    /// "WRONG_TICKET", "RESPONSE_TOO_LARGE", "INVALID_RESPONSE", "INVALID_ZARVO_PROFILE", an error
    /// of `zarvo::check_operation`, "INVALID_ZARVO_HISTORY" (an id twice) or
    /// "ZARVO_OPERATION_MISMATCH", changing nothing; or with a pending-file write code, after
    /// which only the pending list has changed and the storage is blocked.
    [[nodiscard]] base::Status accept_zarvo_snapshot(const AuthRequest& request,
                                                     std::span<const std::uint8_t> profile,
                                                     std::span<const std::uint8_t> balance,
                                                     std::span<const std::uint8_t> history,
                                                     std::vector<zarvo::OperationZ> looked_up);

    /// The last step of a private-token refresh, right after `accept_zarvo_snapshot` with the
    /// same request: `not_found_ids` are the pending transfers whose lookup the backend answered
    /// 404 "NOT_FOUND" (it never received them). Each of them still pending, absent from the
    /// history, whose authorization expired more than 600,000 ms ago by the wall clock can never
    /// be executed: it leaves the pending list (the pending file is rewritten) and is shown as a
    /// failed outgoing operation in front of the history until the next accepted snapshot. Every
    /// other entry is kept. Fails with a ticket code or "WRONG_TICKET", changing nothing; or with
    /// a pending-file write code, after which the entries are released in memory and the storage
    /// is blocked.
    [[nodiscard]] base::Status release_expired_zarvo(const AuthRequest& request,
                                                     std::span<const std::string> not_found_ids);

    // Private-token transfer (zarvo_transfer.cpp).

    /// Checks the user's private-token transfer and keeps it as the draft under a new operation
    /// id; returns the prepare request, body and id. Fails, changing nothing, with "LOCKED",
    /// "LOGIN_REQUIRED", "ZARVO_UNAVAILABLE", "STORAGE_BLOCKED_REOPEN_REQUIRED",
    /// "INVALID_ZARVO_REQUEST" (not a private transfer without group, or no private-token
    /// snapshot yet), "LEGACY_TRANSFER_PENDING", "TRANSFER_PENDING", "INVALID_AMOUNT", "integer
    /// out of range", "INVALID_RECIPIENT", "INVALID_RECIPIENT_CHECKSUM", "SELF_TRANSFER" or
    /// "random source failed".
    [[nodiscard]] base::Result<zarvo::ZarvoPrepare> begin_zarvo_prepare(
        const wire::TransferInput& input);

    /// Reads the backend's draft reply for the draft `draft_id`: nothing while the backend has
    /// not assembled the coins, else the draft view once the challenge pays exactly the draft's
    /// intent, expiring with it; the challenge is kept for the confirmation. Fails with a ticket
    /// code, "WRONG_TICKET", "RESPONSE_TOO_LARGE", "INVALID_RESPONSE", "DRAFT_NOT_FOUND" or
    /// "INVALID_ZARVO_ASSEMBLY"; the draft stays exactly as it was on every failure.
    [[nodiscard]] base::Result<std::optional<DraftView>> finalize_zarvo_draft(
        const AuthRequest& request, std::string_view draft_id, std::span<const std::uint8_t> body);

    /// Drops the draft `draft_id` and returns the request for the backend's cancel. Works on a
    /// blocked store. Fails with "LOCKED", "LOGIN_REQUIRED", "ZARVO_UNAVAILABLE" or
    /// "DRAFT_NOT_FOUND", changing nothing.
    [[nodiscard]] base::Result<AuthRequest> cancel_zarvo_draft(std::string_view draft_id);

    /// Signs the assembled draft `draft_id`, writes it to the pending file and only then returns
    /// the authorization. Once past the pending check the draft is gone, whatever follows. Fails
    /// with "LOCKED", "LOGIN_REQUIRED", "ZARVO_UNAVAILABLE", "STORAGE_BLOCKED_REOPEN_REQUIRED",
    /// "TRANSFER_PENDING", "DRAFT_NOT_FOUND" (also before any challenge), "DRAFT_EXPIRED",
    /// "INVALID_ZARVO_ASSEMBLY", "INVALID_TIME" or a pending-file write code (the transfer stays
    /// pending in memory, the storage is blocked and the authorization is discarded).
    [[nodiscard]] base::Result<zarvo::ZarvoSubmit> confirm_zarvo(std::string_view draft_id);

    /// Checks, just before the host posts an authorization, that its request is still current:
    /// a ticket code or "WRONG_TICKET".
    [[nodiscard]] base::Status verify_zarvo_submit_session(const AuthRequest& request);

    /// The ids of the pending transfers, in order, when the ticket is of the current opening,
    /// address and access generation; else none. Changes nothing, not even the idle lock.
    [[nodiscard]] std::vector<std::string> zarvo_pending(const Ticket& ticket) const;

  private:
    friend class WalletCoreProbe;

    /// Assembles a locked core over an opened store.
    WalletCore(storage::Storage storage, std::shared_ptr<const Clock> clock, std::string instance);

    // Access control (access.cpp).

    /// Makes every issued ticket stale (`generation` + 1; fatal "generation exhausted" at the
    /// largest value) and drops everything that depends on being signed in. Keeps the signer, the
    /// address, the store, the clock and the activity stamps.
    void clear_access();

    /// A ticket for the purpose under the current access. The address must be present (fatal
    /// "unlocked address").
    Ticket ticket(Purpose purpose) const;

    /// An authenticated request for the purpose with a copy of the session token. Only after
    /// `require_auth` succeeded in the same operation (fatal "unlocked address",
    /// "authenticated").
    AuthRequest request(Purpose purpose) const;

    /// True when the ticket was issued by this opening, for the current address and access
    /// generation. Neither ticks nor looks at the purpose.
    bool ticket_current(const Ticket& ticket) const;

    /// Clears access, replaces the signer (the old key is wiped) and counts idleness from now.
    /// No address checks.
    void install_signer(zarvo_local_signer::UnlockedSigner signer);

    // Opening, creating, importing and exporting (store.cpp).

    /// Installs the signer if it owns the store: its address must equal the core's address, if
    /// any, and the sender of every journal record ("WALLET_ADDRESS_MISMATCH", nothing changed).
    /// Then records the address and the key file, writes "metadata.json" (its code on failure:
    /// the signer is wiped, the wallet stays locked) and installs the signer.
    [[nodiscard]] base::Status accept_signer(zarvo_local_signer::UnlockedSigner signer);

    /// Refuses a second key file: "WALLET_EXISTS" when "wallet.json" exists (whatever it holds)
    /// or the journal has records, else a storage read code.
    [[nodiscard]] base::Status require_no_wallet() const;

    /// Sets `m_has_wallet` from whether "wallet.json" exists now; fails with a read code.
    [[nodiscard]] base::Status refresh_has_wallet();

    // Journal and metadata files (journal_files.cpp).

    /// Writes the journal of `m_records` under the current address to "journal.json", replacing
    /// it. Fails with "NO_WALLET" (nothing else happens), or with "ENCODING_FAILED" or a write
    /// code of the storage, after which the storage is blocked and `m_in_flight` emptied; the
    /// records in memory are kept either way.
    [[nodiscard]] base::Status persist();

    /// Writes "metadata.json" with the address and the flag, then sets `m_backup_saved`. Fails
    /// with "NO_WALLET", "ENCODING_FAILED" or a write code of the storage, changing nothing in
    /// memory and blocking nothing.
    [[nodiscard]] base::Status save_metadata(bool backup_saved);

    // Sign-in session (session.cpp).

    /// Ticks, then requires the attempt of the request to be the current one, its challenge
    /// signed or not as given: "LOCKED", "STALE_TICKET", "WRONG_TICKET".
    [[nodiscard]] base::Status check_login(const LoginRequest& request, bool challenge_signed);

    // Snapshot (snapshot.cpp).

    /// True while a journal record is not final (it holds back private-token transfers).
    bool legacy_pending() const;

    // Private-token snapshot and history (zarvo_history.cpp).

    /// Checks a reply's ticket, then that it was issued for the private-token flow
    /// ("WRONG_TICKET").
    [[nodiscard]] base::Status check_zarvo_ticket(const Ticket& ticket);

    // Private-token pending file (zarvo_state.cpp).

    /// Writes the pending list under the current address to "zarvo-pending.json", replacing it.
    /// Fails with "ZARVO_UNAVAILABLE" or "NO_WALLET" (nothing happens), or with a write code of
    /// the storage, after which the storage is blocked; the list in memory is kept either way.
    [[nodiscard]] base::Status save_zarvo_journal();

    // Transfer preparation and drafts (prepare.cpp).

    /// "OPERATION_PENDING" when an open record of `records` has the stream (kind and group id,
    /// both absent or byte-equal): one open operation a stream at a time.
    [[nodiscard]] static base::Status ensure_stream_free(
        std::span<const Record> records, wire::Kind kind,
        const std::optional<std::string>& group_id);

    // Confirmation and operation journal (operations.cpp).

    /// The record with this operation id, or null. Valid until `m_records` changes.
    Record* find_operation(std::string_view operation_id);

    /// The record a reply about an operation speaks of, after the checks every such reply
    /// passes: the ticket, "STORAGE_BLOCKED_REOPEN_REQUIRED", "WRONG_TICKET" (not an operation
    /// purpose), "OPERATION_NOT_FOUND".
    [[nodiscard]] base::Result<Record*> reported_operation(const AuthRequest& request);

    /// True when the unlocked wallet has been idle long enough on either clock.
    bool idle() const;

    /// Sets both activity stamps from the clock.
    void stamp_activity();

    // Access state.
    std::optional<zarvo_local_signer::UnlockedSigner> m_signer;
    std::string m_instance;
    std::optional<std::string> m_address;
    std::optional<Session> m_session;
    std::optional<PendingLogin> m_login;
    std::shared_ptr<const Clock> m_clock;
    std::uint64_t m_generation = 0;
    std::chrono::nanoseconds m_last_activity{0};
    std::int64_t m_last_activity_wall = 0;

    // Store.
    storage::Storage m_storage;
    /// "wallet.json" exists.
    bool m_has_wallet = false;

    // Journal and metadata.
    std::vector<Record> m_records;
    bool m_backup_saved = false;
    /// Set by a failed journal or private-token file write; only opening the store again (a new
    /// core) starts without it. While set, no transfer or operation state may change.
    bool m_storage_blocked = false;

    // Profile and balances: the last accepted ones and the counters that make replies stale
    // (never reset).
    std::optional<wire::Profile> m_profile;
    std::optional<wire::Balances> m_balances;
    /// Raised by each profile that differs from the stored one.
    std::uint64_t m_profile_version = 0;
    /// The newest profile and balances request numbers.
    std::uint64_t m_profile_seq = 0;
    std::uint64_t m_balances_seq = 0;

    // Transfers: the prepare awaiting its answer and the draft awaiting confirmation.
    std::optional<PendingPrepare> m_pending_prepare;
    std::optional<Draft> m_draft;

    // Transfers: operation ids whose submission is under way.
    std::unordered_set<std::string> m_in_flight;

    // Private-token state and its pending file.
    zarvo::StateZ m_zarvo;
};

}  // namespace zarvo_wallet_core
