/*
 * Holds the private-token state: the journal of confirmed transfers still pending, kept in
 * storage, and the view that combines it with fetched operations. StateZ::open loads the journal
 * and checks it against the compiled-in token contract and the wallet's address. view places
 * pending entries ahead of fetched operations, and save_zarvo_journal writes the pending list
 * back, blocking storage on failure. chrono_time formats millisecond times as UTC text, which
 * confirm_zarvo stores as a pending entry's creation time.
 */
#include "wallet-core/zarvo_state.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/hex.hpp"
#include "record_io.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core::zarvo {
namespace {

namespace restricted = zarvo_local_signer::restricted;
using base::json::Field;
using base::json::Value;
using record_io::RecordReader;

using record_io::INVALID_JSON;
constexpr base::Code INVALID_SAVED = "invalid Saved record";
constexpr base::Code INVALID_JOURNAL = "invalid JournalZ record";
// Returned for a journal that parses but belongs to another token or address, holds too many
// entries, or holds an entry that fails entry_valid.
constexpr base::Code MISMATCH = "ZARVO_JOURNAL_MISMATCH";
constexpr base::Code INVALID_TIME = "INVALID_TIME";

constexpr Field SAVED_FIELDS[] = {{"id"}, {"recipient"}, {"amount"}, {"createdAt"}, {"expiresAt"}};
constexpr Field JOURNAL_FIELDS[] = {{"token"}, {"address"}, {"pending"}};

/// 0000-01-01T00:00:00.000Z and 9999-12-31T23:59:59.999Z.
constexpr std::int64_t FIRST_TIME_MS = -62'167'219'200'000;
// chrono_time refuses times outside four-digit years, keeping its fixed-width year format valid.
constexpr std::int64_t LAST_TIME_MS = 253'402'300'799'999;

base::Result<std::uint64_t> expiry(const Value& v) {
    return base::json::unsigned_integer(v, INVALID_SAVED);
}

base::Result<zarvo_local_signer::Address> token(const Value& v) {
    return read_address_bytes(v, INVALID_JOURNAL);
}

/// The checks the file's entries must pass, in the order they are made.
bool entry_valid(const Saved& entry) {
    return restricted::valid_uuid(entry.id) && restricted::canonical_address(entry.recipient) &&
           restricted::canonical_integer(entry.amount) &&
           restricted::timestamp_ms(entry.created_at);
}

}  // namespace

base::Result<Saved> read_saved(const Value& v) {
    RecordReader r(v, SAVED_FIELDS, INVALID_SAVED);
    // Arguments follow SAVED_FIELDS order: every field is text except expiresAt.
    return r.finish(Saved{r.text(0), r.text(1), r.text(2), r.text(3), r.field(4, expiry)});
}

base::Result<JournalZ> read_journal(const Value& v) {
    RecordReader r(v, JOURNAL_FIELDS, INVALID_JOURNAL);
    return r.finish(JournalZ{r.field(0, token), r.text(1),
                             r.field(2, record_io::list_of<Saved>(read_saved, INVALID_SAVED))});
}

base::Result<JournalZ> parse_journal(std::string_view text) {
    return record_io::body(text, read_journal, INVALID_JSON);
}

Value to_json(const Saved& saved) {
    return Value{{"id", saved.id},
                 {"recipient", saved.recipient},
                 {"amount", saved.amount},
                 {"createdAt", saved.created_at},
                 {"expiresAt", saved.expires_at}};
}

Value to_json(const JournalZ& journal) {
    // The token is written as prefixed hex, which read_address_bytes reads back through its text
    // branch.
    return Value{{"token", base::to_hex_prefixed(journal.token)},
                 {"address", journal.address},
                 {"pending", record_io::array_of(journal.pending)}};
}

Value to_json(const ZarvoView& view) {
    return Value{{"enabled", view.enabled},
                 {"ready", view.ready},
                 {"balance", record_io::optional_value(view.balance)},
                 {"operations", record_io::array_of(view.operations)},
                 {"legacyPending", view.legacy_pending}};
}

// With no journal file, the state holds only the token and an empty pending list. A journal that
// is present requires owner. Even an empty pending list fails with MISMATCH when owner is absent
// or differs.
base::Result<StateZ> StateZ::open(const storage::Storage& storage,
                                  std::optional<std::string_view> owner) {
    const auto constant = restricted::canonical_address(TOKEN_CONTRACT);
    // The constant is compiled in as a canonical address.
    if (!constant) return std::unexpected(constant.error());
    StateZ state;
    state.token = *constant;

    const auto bytes = storage.read(storage::ZARVO_PENDING_FILE);
    if (!bytes) return std::unexpected(bytes.error());
    // The outer result reports a read error; an empty inner value means the file does not exist,
    // which is not an error.
    if (!*bytes) return state;
    auto journal = parse(**bytes, parse_journal);
    if (!journal) return std::unexpected(journal.error());
    if (journal->token != *constant || !owner || journal->address != *owner ||
        journal->pending.size() > MAX_PENDING ||
        !std::ranges::all_of(journal->pending, entry_valid)) {
        return std::unexpected(MISMATCH);
    }
    state.pending = std::move(journal->pending);
    return state;
}

// enabled reports that a token is set and ready that a profile is loaded. Pending entries appear
// only when an owner and a profile are both present, and with status Unknown. Example: pending P1,
// P2 and operations O1 sharing no ids produce P2, P1, O1.
ZarvoView StateZ::view(std::optional<std::string_view> owner, bool legacy_pending) const {
    std::vector<OperationZ> shown;
    if (owner && profile) {
        // Each entry goes in front of what is shown so far, unless an operation there already
        // has its id: built in list order, then reversed, the latest entry comes first.
        for (const Saved& entry : pending) {
            const auto same_id = [&](const OperationZ& op) { return op.operation_id == entry.id; };
            // Checking shown as well keeps the first of two pending entries with the same id.
            if (std::ranges::any_of(operations, same_id) || std::ranges::any_of(shown, same_id)) {
                continue;
            }
            shown.push_back(outgoing_operation(entry, *owner, LocalStatus::Unknown));
        }
        std::ranges::reverse(shown);
    }
    shown.insert(shown.end(), operations.begin(), operations.end());
    return ZarvoView{token.has_value(), profile.has_value(), balance, std::move(shown),
                     legacy_pending};
}

// updated_at repeats created_at, so check_operation's ordering rule holds. No hash is attached,
// which check_operation accepts for a status other than Confirmed.
OperationZ outgoing_operation(const Saved& entry, std::string_view owner, LocalStatus status) {
    return OperationZ{entry.id,        status,       Direction::Outgoing, std::string(owner),
                      entry.recipient, entry.amount, entry.created_at,    entry.created_at,
                      std::nullopt,    std::nullopt};
}

// The token and the pending list survive, so confirmed transfers stay journaled across a clear.
void StateZ::clear() {
    profile.reset();
    balance.reset();
    draft.reset();
    operations.clear();
}

// Milliseconds keep up to three digits with trailing zeros trimmed: 120 gives ".12", 5 gives
// ".005", and 0 gives no fraction at all.
base::Result<std::string> chrono_time(std::int64_t unix_ms) {
    if (unix_ms < FIRST_TIME_MS || unix_ms > LAST_TIME_MS) return std::unexpected(INVALID_TIME);
    using namespace std::chrono;
    const sys_time<milliseconds> instant{milliseconds(unix_ms)};
    // floor rounds negative times down to the earlier day, so the time of day stays non-negative:
    // -1 ms becomes 23:59:59.999 of the previous day.
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{instant - day};
    char text[32];
    int length = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<long long>(time.seconds().count()));
    std::string out(text, static_cast<std::size_t>(length));
    if (const auto millis = time.subseconds().count(); millis != 0) {
        length = std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(millis));
        std::string_view fraction(text, static_cast<std::size_t>(length));
        // find_last_not_of finds the last nonzero digit, which exists because millis is not zero;
        // the dot is always kept.
        out.append(fraction.substr(0, fraction.find_last_not_of('0') + 1));
    }
    out += 'Z';
    return out;
}

}  // namespace zarvo_wallet_core::zarvo

namespace zarvo_wallet_core {

// Encodes the token, the address and the pending list, then replaces the journal file. A failure
// in either encoding or writing sets m_storage_blocked, after which begin_zarvo_prepare and
// confirm_zarvo refuse with STORAGE_BLOCKED.
base::Status WalletCore::save_zarvo_journal() {
    if (!m_zarvo.token) return std::unexpected(base::Code{"ZARVO_UNAVAILABLE"});
    if (!m_address) return std::unexpected(base::Code{"NO_WALLET"});
    auto status = [&]() -> base::Status {
        const auto text =
            encode(to_json(zarvo::JournalZ{*m_zarvo.token, *m_address, m_zarvo.pending}));
        if (!text) return std::unexpected(text.error());
        return m_storage.replace(
            storage::ZARVO_PENDING_FILE,
            {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
    }();
    // A signed transfer the file does not hold would be lost on a crash: stop further changes.
    if (!status) m_storage_blocked = true;
    return status;
}

}  // namespace zarvo_wallet_core
