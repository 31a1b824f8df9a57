#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.hpp"
#include "local-signer/forward.hpp"
#include "local-signer/network.hpp"
#include "wallet-core/journal.hpp"
#include "wallet-core/wire_profile.hpp"
#include "wallet-core/wire_transfer.hpp"

/// The pure checks and small shared functions the core applies to everything it reads: backend
/// replies, its own journal after a restart and the amounts a user types. None changes any state;
/// each returns its value or an error text, either one of the core's codes or a message of the
/// signer's canonical-form checks and verifications, passed on unchanged. Thread-safe.
namespace zarvo_wallet_core {

/// The only chain the wallet serves, as decimal text.
inline constexpr std::string_view CHAIN_ID = zarvo_local_signer::restricted::CHAIN_ID_TEXT;
/// Symbols of the native asset and of every private group's token; both have 18 decimals.
inline constexpr std::string_view NATIVE_SYMBOL = "QLN";
inline constexpr std::string_view GROUP_SYMBOL = "QLP";
inline constexpr std::uint8_t ASSET_DECIMALS = 18;
/// The largest backend reply body that is parsed.
inline constexpr std::size_t MAX_REPLY_BYTES = 1'048'576;
/// Character bounds of labels, names, ids and failure codes, and of the network name.
inline constexpr std::size_t TEXT_BOUND = 100;
inline constexpr std::size_t NETWORK_NAME_BOUND = 200;
/// The longest recipient list.
inline constexpr std::size_t MAX_RECIPIENTS = 1000;
/// Gas of every native and every private transfer, and the gas price of both.
inline constexpr std::string_view NATIVE_GAS = "21000";
inline constexpr std::string_view PRIVATE_GAS = "500000";
inline constexpr std::string_view GAS_PRICE = "0";

/// Reads a whole reply body with `read`, a whole-body reader such as `wire::parse_profile`
/// (a function of std::string_view returning a base::Result). Fails with "RESPONSE_TOO_LARGE"
/// when the body is longer than 1,048,576 bytes (nothing is read), else with "INVALID_RESPONSE"
/// whatever the reader's own error was.
template <class Read>
[[nodiscard]] auto parse(std::span<const std::uint8_t> body, Read read)
    -> std::invoke_result_t<Read, std::string_view> {
    if (body.size() > MAX_REPLY_BYTES) return std::unexpected(base::Code{"RESPONSE_TOO_LARGE"});
    auto record = read(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!record) return std::unexpected(base::Code{"INVALID_RESPONSE"});
    return record;
}

/// True when the text is valid UTF-8 of at most `limit` characters (Unicode scalar values, not
/// bytes), none of them a control character (U+0000 to U+001F, U+007F to U+009F). The empty text
/// is bounded.
bool bounded(std::string_view text, std::size_t limit);

/// Checks a recipient list: at most 1,000 entries ("PROFILE_LIMIT"); each address canonical (the
/// message of `restricted::canonical_address`), each label bounded to 100 and no address twice
/// ("INVALID_RECIPIENTS"); entries are checked in order.
[[nodiscard]] base::Status recipients(std::span<const wire::Recipient> list);

/// Checks a private group: a canonical id, forwarder, token and store (the canonical-form
/// messages), then "INVALID_GROUP" for a forwarder equal to the token, decimals other than 18, a
/// symbol other than "QLP" or a name longer than 100 characters; a recipient list, when present,
/// as `recipients`, and "INVALID_RECIPIENTS" when it names the forwarder.
[[nodiscard]] base::Status validate_group(const wire::Group& group);

/// An amount in base units and its normalised display text.
struct ScaledAmount {
    /// Decimal integer text without leading zeros.
    std::string base_units;
    /// The whole part without leading zeros, then "." and the fraction without trailing zeros
    /// when any of it is left.
    std::string normalized;

    friend bool operator==(const ScaledAmount&, const ScaledAmount&) = default;
};

/// Reads a decimal amount of 1 to 100 bytes (ASCII digits, at most one ".", with digits on both
/// sides of it and at most `decimals` after it) into base units. Fails with "INVALID_AMOUNT" (also
/// for zero), or the message of `restricted::canonical_integer` for a value of 2^256 or more.
[[nodiscard]] base::Result<ScaledAmount> parse_amount_scaled(std::string_view text,
                                                             std::uint8_t decimals);

/// Whether a group's recipient list lets the wallet pay `recipient`: yes without a list, no for
/// an empty list, else yes exactly when an entry's address is byte-equal to it.
bool legacy_recipient_allowed(const std::optional<std::vector<wire::Recipient>>& list,
                              std::string_view recipient);

/// Checks that the backend's prepared transfer is the one `body` asked for on behalf of `wallet`
/// (`group` is the transfer's group, null for a native transfer). Fails with "PREPARE_MISMATCH",
/// "INVALID_AMOUNT", "INVALID_DEADLINE" or a canonical-form message, the first failing check in
/// the fixed order deciding.
[[nodiscard]] base::Status validate_prepared(const wire::Prepared& prepared,
                                             const wire::PrepareBody& body,
                                             const wire::Group* group, std::string_view wallet);

/// Checks the backend's report of an operation against the journal record it should describe:
/// the same operation, kind, group, sender, recipient and amount ("OPERATION_MISMATCH"); a
/// canonical transaction hash that, for a native record, is the expected one and is present once
/// the operation is confirmed ("HASH_MISMATCH"); a platform id only for a private record, bounded
/// to 100 like the failure code, and present once a private operation is confirmed
/// ("MISSING_RECEIPT_ID"); valid times ("invalid timestamp"), the update not before the creation
/// ("INVALID_TIMESTAMP"). A failed operation may come without hash or platform id.
[[nodiscard]] base::Status validate_remote(const wire::RemoteOperation& remote,
                                           const Record& record);

/// Re-checks a whole journal for `wallet`, record by record in order: unique lower-case
/// operation and draft ids ("JOURNAL_CORRUPT"); the prepared transfer against the view
/// (`validate_prepared`); amount, asset, group and submission form against the view
/// ("JOURNAL_MISMATCH", `validate_group`); the stored signature, re-verified through the signer
/// (its message); the status against the remote report (`validate_remote`, "JOURNAL_MISMATCH");
/// at most one open record per kind and group ("JOURNAL_STREAM_CONFLICT"). Each record's own
/// checks run on up to 8 threads, all joined before it returns; the outcome, which failing
/// record decides included, is that of checking one record after another.
[[nodiscard]] base::Status validate_records(std::span<const Record> records,
                                            std::string_view wallet);

/// The two inputs of a private-transfer signature for the prepared transfer of `group`: the
/// group's profile limited to the prepared recipient, and the transfer (its deadline the empty
/// text when the prepared transfer has none). Unchecked texts, as the signer takes them.
struct PrivateInput {
    zarvo_local_signer::Profile profile;
    zarvo_local_signer::Intent intent;
};
PrivateInput private_input(const wire::Prepared& prepared, const wire::Group& group);

/// A fresh random version 4 UUID in lower-case hyphenated form (36 characters). Fails with
/// "random source failed".
[[nodiscard]] base::Result<std::string> id();

/// The default network record: chain "263031", name "Zarvo", native symbol "QLN", 18 decimals.
wire::Network network();

}  // namespace zarvo_wallet_core
