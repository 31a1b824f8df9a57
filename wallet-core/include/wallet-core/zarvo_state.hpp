#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "local-signer/canonical.hpp"
#include "local-signer/noto_authorization.hpp"
#include "local-signer/noto_challenge.hpp"
#include "wallet-core/storage.hpp"
#include "wallet-core/view.hpp"
#include "wallet-core/zarvo_records.hpp"

/// The private-token state of an open store: whether the mode is enabled, the transfers signed on
/// this device that are not yet final (kept in "zarvo-pending.json" across restarts) and the
/// session-bound history, profile, balance and draft. Not thread-safe; it lives inside the core.
namespace zarvo_wallet_core::zarvo {

/// The private token's contract, as a canonical address text.
inline constexpr std::string_view TOKEN_CONTRACT = "0x5a1e7c0de0b7a2c4f6e8d9b3a1c5e7f9d2b4a6c8";
/// The private token's symbol and decimals.
inline constexpr std::string_view TOKEN_SYMBOL = "Z";
inline constexpr std::uint8_t TOKEN_DECIMALS = 4;

/// The pending file holds at most this many entries.
inline constexpr std::size_t MAX_PENDING = 4;

/// One transfer signed on this device whose operation is not final yet; JSON keys id, recipient,
/// amount, createdAt, expiresAt.
struct Saved {
    /// The operation (and draft) id, a lower-case UUID.
    std::string id;
    std::string recipient;
    /// Base units, decimal text.
    std::string amount;
    /// RFC 3339 text of the local confirmation (`chrono_time`).
    std::string created_at;
    /// Expiry of the signed authorization, Unix seconds.
    std::uint64_t expires_at = 0;

    friend bool operator==(const Saved&, const Saved&) = default;
};

/// The content of "zarvo-pending.json"; JSON keys token, address, pending.
struct JournalZ {
    zarvo_local_signer::Address token{};
    /// The wallet the entries belong to.
    std::string address;
    std::vector<Saved> pending;

    friend bool operator==(const JournalZ&, const JournalZ&) = default;
};

/// The private-token part of the interface state; JSON keys enabled, ready, balance, operations,
/// legacyPending. Written only.
struct ZarvoView {
    bool enabled = false;
    bool ready = false;
    std::optional<std::string> balance;
    std::vector<OperationZ> operations;
    bool legacy_pending = false;

    friend bool operator==(const ZarvoView&, const ZarvoView&) = default;
};

/// The private transfer in progress: what the user confirms, the intent built for it and the
/// backend's challenge once it has assembled the coins.
struct DraftZ {
    DraftView view;
    zarvo_local_signer::restricted::noto::Intent intent;
    std::optional<zarvo_local_signer::restricted::noto::Challenge> challenge;
};

/// The private-token state. `token` and `pending` outlive every loss of access; the rest is
/// dropped by `clear`. `pending` in memory is the authority, the file its last written copy.
struct StateZ {
    /// The token contract; present (the constant's bytes) after `open`, so the mode is enabled.
    std::optional<zarvo_local_signer::Address> token;
    /// In insertion order.
    std::vector<Saved> pending;
    /// The last accepted history.
    std::vector<OperationZ> operations;
    std::optional<ProfileZ> profile;
    /// Base units, canonical decimal text.
    std::optional<std::string> balance;
    std::optional<DraftZ> draft;

    /// Opens the state with the store: enabled, with the pending entries of "zarvo-pending.json"
    /// (none when the file does not exist, whatever the owner). Fails with the storage's read
    /// code, "RESPONSE_TOO_LARGE" (over 1,048,576 bytes), "INVALID_RESPONSE" (not a strict
    /// `JournalZ`), or "ZARVO_JOURNAL_MISMATCH" (another token; no owner, or an address not
    /// byte-equal to it; more than four entries; an entry with a non-canonical id, recipient,
    /// amount or time). Reads only.
    [[nodiscard]] static base::Result<StateZ> open(const storage::Storage& storage,
                                                   std::optional<std::string_view> owner);

    /// The interface's view: the history, preceded (only with an owner and once a snapshot has
    /// been accepted) by the pending transfers it does not contain yet, the latest first, each
    /// shown as an outgoing "unknown" operation from the owner.
    ZarvoView view(std::optional<std::string_view> owner, bool legacy_pending) const;

    /// Drops the session-bound parts: history, profile, balance and draft. Touches no file.
    void clear();
};

/// The operation a pending transfer stands for while the history lacks it: outgoing from `owner`,
/// with the entry's id, recipient and amount, created and updated at its `created_at`, no hash
/// and no failure code.
OperationZ outgoing_operation(const Saved& entry, std::string_view owner, LocalStatus status);

/// The RFC 3339 text of a Unix time in milliseconds ("1970-01-01T00:00:01.5Z": the fraction
/// only when non-zero, trailing zeros removed). Fails with "INVALID_TIME" outside the years
/// 0000 to 9999.
[[nodiscard]] base::Result<std::string> chrono_time(std::int64_t unix_ms);

/// Readers of one record inside a parsed value: the object with exactly its keys or the array of
/// its values; the token as `read_address_bytes` takes it; expiresAt a JSON integer of 64 bits.
/// Fail with "invalid Saved record" and "invalid JournalZ record".
[[nodiscard]] base::Result<Saved> read_saved(const base::json::Value& v);
[[nodiscard]] base::Result<JournalZ> read_journal(const base::json::Value& v);
/// The whole pending file; fails with "invalid JSON" or the record's message. The caller bounds
/// the size first.
[[nodiscard]] base::Result<JournalZ> parse_journal(std::string_view text);

/// Writers: keys in order, the token as "0x" and 40 lower-case digits, an absent balance as null.
base::json::Value to_json(const Saved& saved);
base::json::Value to_json(const JournalZ& journal);
base::json::Value to_json(const ZarvoView& view);

}  // namespace zarvo_wallet_core::zarvo
