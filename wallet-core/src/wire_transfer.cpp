/*
 * Reads and writes the transfer messages exchanged on the wire: transfer input, prepared
 * transfers, session responses, native or private submissions, and remote operation records.
 * Readers follow the RecordReader pattern of a field table, positional accessors and one error
 * code per record. Kind and status are delegated to the enum readers, and the private request to
 * PrivateRequest::from_value. Submission is an untagged variant, so reading tries the native form
 * before the private one, and writing dispatches on the alternative it holds. The session token is
 * held in a base::Secret from the moment it is read.
 */
#include "wallet-core/wire_transfer.hpp"


#include "record_io.hpp"

namespace zarvo_wallet_core::wire {

namespace {

using base::json::Field;
using base::json::Value;
using record_io::optional_value;
using record_io::RecordReader;
using zarvo_local_signer::restricted::PrivateRequest;

using record_io::INVALID_JSON;
constexpr base::Code MISSING_INPUT = "missing argument input";
constexpr base::Code INVALID_TRANSFER_INPUT = "invalid TransferInput record";
constexpr base::Code INVALID_PREPARED = "invalid Prepared record";
constexpr base::Code INVALID_SESSION_RESPONSE = "invalid SessionResponse record";
constexpr base::Code INVALID_NATIVE_BODY = "invalid NativeBody record";
constexpr base::Code INVALID_PRIVATE_BODY = "invalid PrivateBody record";
constexpr base::Code INVALID_SUBMISSION = "invalid Submission record";
constexpr base::Code INVALID_REMOTE_OPERATION = "invalid RemoteOperation record";

// The groupId flag matches the optional_text call at index 1 of read_transfer_input.
constexpr Field TRANSFER_INPUT_FIELDS[] = {{"kind"}, {"groupId", true}, {"recipient"}, {"amount"}};
// The four flagged fields are the ones read_prepared reads with optional_text. The other nine,
// numeric quantities included, are read as text.
constexpr Field PREPARED_FIELDS[] = {
    {"kind"},           {"groupId", true},   {"chainId"},    {"from"}, {"recipient"},
    {"amount"},         {"balance"},         {"nonce"},      {"gas"},  {"gasPrice"},
    {"deadline", true}, {"forwarder", true}, {"token", true}};
// Fields are read by position: index 0 is the token, so reordering this table changes which value
// reaches base::Secret.
constexpr Field SESSION_RESPONSE_FIELDS[] = {{"token"}, {"expiresAt"}, {"address"}};
constexpr Field NATIVE_BODY_FIELDS[] = {{"operationId"}, {"rawTransaction"}};
constexpr Field PRIVATE_BODY_FIELDS[] = {{"operationId"}, {"groupId"}, {"request"}};
// Positions 2, 7, 8 and 9 are the optional ones and must stay aligned with the optional_text calls
// in read_remote_operation.
constexpr Field REMOTE_OPERATION_FIELDS[] = {{"operationId"},
                                             {"kind"},
                                             {"groupId", true},
                                             {"from"},
                                             {"recipient"},
                                             {"amount"},
                                             {"status"},
                                             {"transactionHash", true},
                                             {"paladinTransactionId", true},
                                             {"failureCode", true},
                                             {"createdAt"},
                                             {"updatedAt"}};

base::Result<SessionResponse> read_session_response(const Value& v) {
    RecordReader r(v, SESSION_RESPONSE_FIELDS, INVALID_SESSION_RESPONSE);
    // The token goes straight from the parsed text into a wiping buffer.
    const auto token = [](const Value& t) -> base::Result<base::Secret> {
        const auto text = base::json::string(t, INVALID_SESSION_RESPONSE);
        // A non-string token fails with INVALID_SESSION_RESPONSE, the same code used for the rest
        // of the record.
        if (!text) return std::unexpected(text.error());
        return base::Secret(*text);
    };
    return r.finish(SessionResponse{r.field(0, token), r.text(1), r.text(2)});
}

}  // namespace

base::Result<NativeBody> read_native_body(const Value& v) {
    RecordReader r(v, NATIVE_BODY_FIELDS, INVALID_NATIVE_BODY);
    return r.finish(NativeBody{r.text(0), r.text(1)});
}

base::Result<PrivateBody> read_private_body(const Value& v) {
    RecordReader r(v, PRIVATE_BODY_FIELDS, INVALID_PRIVATE_BODY);
    // The request value is handed whole to PrivateRequest::from_value, so its inner layout is
    // checked there, not by this table.
    return r.finish(PrivateBody{r.text(0), r.text(1), r.field(2, PrivateRequest::from_value)});
}

base::Result<TransferInput> read_transfer_input(const Value& v) {
    RecordReader r(v, TRANSFER_INPUT_FIELDS, INVALID_TRANSFER_INPUT);
    // kind is converted through read_kind instead of being kept as text.
    return r.finish(TransferInput{r.field(0, read_kind), r.optional_text(1), r.text(2), r.text(3)});
}

base::Result<Prepared> read_prepared(const Value& v) {
    RecordReader r(v, PREPARED_FIELDS, INVALID_PREPARED);
    return r.finish(Prepared{r.field(0, read_kind), r.optional_text(1), r.text(2), r.text(3),
                             r.text(4), r.text(5), r.text(6), r.text(7), r.text(8), r.text(9),
                             r.optional_text(10), r.optional_text(11), r.optional_text(12)});
}

base::Result<RemoteOperation> read_remote_operation(const Value& v) {
    RecordReader r(v, REMOTE_OPERATION_FIELDS, INVALID_REMOTE_OPERATION);
    // status uses read_remote_status, whose table has no saved entry; createdAt and updatedAt are
    // read as text.
    return r.finish(RemoteOperation{r.text(0), r.field(1, read_kind), r.optional_text(2), r.text(3),
                                    r.text(4), r.text(5), r.field(6, read_remote_status),
                                    r.optional_text(7), r.optional_text(8), r.optional_text(9),
                                    r.text(10), r.text(11)});
}

base::Result<std::optional<RemoteOperation>> read_optional_remote_operation(const Value& v) {
    return record_io::optional_of(v, read_remote_operation);
}

base::Result<Submission> read_submission(const Value& v) {
    // No tag tells the forms apart; each refuses the other's keys, so at most one can succeed.
    if (auto native = read_native_body(v)) return Submission{std::move(*native)};
    if (auto group = read_private_body(v)) return Submission{std::move(*group)};
    // The error codes from both readers are dropped; a value matching neither form reports only
    // INVALID_SUBMISSION.
    return std::unexpected(INVALID_SUBMISSION);
}

base::Result<TransferInput> read_transfer_input_argument(const Value& arguments) {
    // A non-object value and an object lacking input both report MISSING_INPUT. Problems inside
    // input get read_transfer_input's codes, and the contains check means at cannot miss.
    if (!arguments.is_object() || !arguments.contains("input")) {
        return std::unexpected(MISSING_INPUT);
    }
    return read_transfer_input(arguments.at("input"));
}

base::Result<Prepared> parse_prepared(std::string_view body) {
    return record_io::body(body, read_prepared, INVALID_JSON);
}

base::Result<SessionResponse> parse_session_response(std::string_view body) {
    return record_io::body(body, read_session_response, INVALID_JSON);
}

base::Result<RemoteOperation> parse_remote_operation(std::string_view body) {
    return record_io::body(body, read_remote_operation, INVALID_JSON);
}

Value to_json(const PrepareBody& body) {
    // groupId is added only when present, so an unset group leaves the key out instead of writing
    // what optional_value would give.
    Value out = Value::object();
    out["kind"] = to_json(body.kind);
    if (body.group_id) out["groupId"] = *body.group_id;
    out["recipient"] = body.recipient;
    out["amount"] = body.amount;
    return out;
}

Value to_json(const Prepared& prepared) {
    // Every key of PREPARED_FIELDS is written, with the four optional ones going through
    // optional_value.
    return Value{{"kind", to_json(prepared.kind)},
                 {"groupId", optional_value(prepared.group_id)},
                 {"chainId", prepared.chain_id},
                 {"from", prepared.from},
                 {"recipient", prepared.recipient},
                 {"amount", prepared.amount},
                 {"balance", prepared.balance},
                 {"nonce", prepared.nonce},
                 {"gas", prepared.gas},
                 {"gasPrice", prepared.gas_price},
                 {"deadline", optional_value(prepared.deadline)},
                 {"forwarder", optional_value(prepared.forwarder)},
                 {"token", optional_value(prepared.token)}};
}

Value to_json(const VerifyBody& body) {
    return Value{{"challengeId", body.challenge_id},
                 {"message", body.message},
                 {"signature", body.signature}};
}

Value to_json(const NativeBody& body) {
    return Value{{"operationId", body.operation_id}, {"rawTransaction", body.raw_transaction}};
}

Value to_json(const PrivateBody& body) {
    // The private request serializes itself through its own to_json member.
    return Value{{"operationId", body.operation_id},
                 {"groupId", body.group_id},
                 {"request", body.request.to_json()}};
}

Value to_json(const Submission& submission) {
    // std::visit picks the NativeBody or PrivateBody overload for whichever alternative the
    // submission holds.
    return std::visit([](const auto& body) { return to_json(body); }, submission);
}

Value to_json(const RemoteOperation& operation) {
    return Value{{"operationId", operation.operation_id},
                 {"kind", to_json(operation.kind)},
                 {"groupId", optional_value(operation.group_id)},
                 {"from", operation.from},
                 {"recipient", operation.recipient},
                 {"amount", operation.amount},
                 {"status", to_json(operation.status)},
                 {"transactionHash", optional_value(operation.transaction_hash)},
                 {"paladinTransactionId", optional_value(operation.paladin_transaction_id)},
                 {"failureCode", optional_value(operation.failure_code)},
                 {"createdAt", operation.created_at},
                 {"updatedAt", operation.updated_at}};
}

Value to_json(const std::optional<RemoteOperation>& operation) {
    // An empty optional becomes a default Value, matching the optional_of used by
    // read_optional_remote_operation.
    return operation ? to_json(*operation) : Value();
}

}  // namespace zarvo_wallet_core::wire
