/*
 * Converts the backend's private-token JSON records (profile, history list and single operation)
 * into typed structs, and writes operations and directions back to JSON. Each reader pairs a field
 * table with a RecordReader that fetches fields by their index in that table and reports the
 * record's error code through finish. The parse_* functions wrap a reader to decode a whole body,
 * with INVALID_JSON for text that is not JSON. Addresses are accepted either as hex text or as an
 * array of byte integers.
 */
#include "wallet-core/zarvo_records.hpp"

#include <array>

#include "base/hex.hpp"
#include "record_io.hpp"

namespace zarvo_wallet_core::zarvo {

namespace {

using base::json::Field;
using base::json::Value;
using record_io::RecordReader;
using zarvo_local_signer::Address;

using record_io::INVALID_JSON;
constexpr base::Code INVALID_DIRECTION = "invalid Direction";
constexpr base::Code INVALID_PROFILE = "invalid ProfileZ record";
constexpr base::Code INVALID_HISTORY = "invalid HistoryZ record";
constexpr base::Code INVALID_OPERATION = "invalid OperationZ record";

// In enumerator order.
constexpr std::array<std::string_view, 2> DIRECTION_NAMES = {"outgoing", "incoming"};

// The indices the reader passes to r.byte, r.text and r.field refer to positions in this table, so
// reordering it shifts every read.
constexpr Field PROFILE_FIELDS[] = {{"protocol"}, {"chainId"},  {"token"},
                                    {"symbol"},   {"decimals"}, {"address"}};
constexpr Field HISTORY_FIELDS[] = {{"operations"}};
// Entries marked true are the two fields read with optional_text.
constexpr Field OPERATION_FIELDS[] = {{"operationId"},
                                      {"status"},
                                      {"direction"},
                                      {"from"},
                                      {"recipient"},
                                      {"amount"},
                                      {"createdAt"},
                                      {"updatedAt"},
                                      {"transactionHash", true},
                                      {"failureCode", true}};

base::Result<std::uint64_t> chain_id(const Value& v) {
    return base::json::unsigned_integer(v, INVALID_PROFILE);
}

base::Result<Address> token(const Value& v) {
    return read_address_bytes(v, INVALID_PROFILE);
}

base::Result<ProfileZ> read_profile(const Value& v) {
    RecordReader r(v, PROFILE_FIELDS, INVALID_PROFILE);
    // The arguments follow ProfileZ's member order and the table's indices. protocol and decimals
    // are read as bytes.
    return r.finish(ProfileZ{r.byte(0), r.field(1, chain_id), r.field(2, token), r.text(3),
                             r.byte(4), r.text(5)});
}

base::Result<HistoryZ> read_history(const Value& v) {
    RecordReader r(v, HISTORY_FIELDS, INVALID_HISTORY);
    // Each list element goes through read_operation, with INVALID_OPERATION as the list's error
    // code.
    return r.finish(
        HistoryZ{r.field(0, record_io::list_of<OperationZ>(read_operation, INVALID_OPERATION))});
}

}  // namespace

// Text may carry one "0x" or "0X" prefix, and the remaining digits are decoded into out. An array
// must have exactly as many elements as out, each a byte integer, and the first bad element's
// error is returned. Any other JSON type fails with err.
base::Result<Address> read_address_bytes(const Value& v, base::Code err) {
    Address out{};
    if (v.is_string()) {
        std::string_view digits = v.get_ref<const base::json::String&>();
        if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
        if (!base::from_hex_into(digits, out)) return std::unexpected(err);
        return out;
    }
    // The size check comes before indexing, so v[i] never reads past a short array.
    if (!v.is_array() || v.size() != out.size()) return std::unexpected(err);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto byte = record_io::byte_integer(v[i], err);
        if (!byte) return std::unexpected(byte.error());
        out[i] = *byte;
    }
    return out;
}

std::string_view name(Direction direction) {
    // at throws std::out_of_range for a value outside the table.
    return DIRECTION_NAMES.at(static_cast<std::size_t>(direction));
}

base::Result<Direction> read_direction(const Value& v) {
    return record_io::enumeration<Direction>(v, DIRECTION_NAMES, record_io::EnumForm::NameOnly,
                                             INVALID_DIRECTION);
}

base::Result<OperationZ> read_operation(const Value& v) {
    RecordReader r(v, OPERATION_FIELDS, INVALID_OPERATION);
    // All string fields are kept as text here; check_operation validates their content later.
    return r.finish(OperationZ{r.text(0), r.field(1, read_local_status), r.field(2, read_direction),
                               r.text(3), r.text(4), r.text(5), r.text(6), r.text(7),
                               r.optional_text(8), r.optional_text(9)});
}

base::Result<ProfileZ> parse_profile(std::string_view body) {
    return record_io::body(body, read_profile, INVALID_JSON);
}

base::Result<HistoryZ> parse_history(std::string_view body) {
    return record_io::body(body, read_history, INVALID_JSON);
}

base::Result<OperationZ> parse_operation(std::string_view body) {
    return record_io::body(body, read_operation, INVALID_JSON);
}

Value to_json(Direction direction) {
    return name(direction);
}

// Writes the same keys that OPERATION_FIELDS reads, so read_operation can read the result back.
// Absent optional fields go through optional_value.
Value to_json(const OperationZ& operation) {
    return Value{{"operationId", operation.operation_id},
                 {"status", zarvo_wallet_core::to_json(operation.status)},
                 {"direction", to_json(operation.direction)},
                 {"from", operation.from},
                 {"recipient", operation.recipient},
                 {"amount", operation.amount},
                 {"createdAt", operation.created_at},
                 {"updatedAt", operation.updated_at},
                 {"transactionHash", record_io::optional_value(operation.transaction_hash)},
                 {"failureCode", record_io::optional_value(operation.failure_code)}};
}

}  // namespace zarvo_wallet_core::zarvo
