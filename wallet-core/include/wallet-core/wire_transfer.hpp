#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "local-signer/private_request.hpp"
#include "wallet-core/wire_enums.hpp"

/// The backend's transfer, sign-in, submission and operation records and the page's transfer
/// request. Readers check the JSON form only (the object form with exactly the record's keys, or
/// an array of exactly one value a field in field order, an optional value as null); the values
/// are checked by the operations that use them. Every number-like value is a decimal text. All
/// functions are pure.
namespace zarvo_wallet_core::wire {

/// The page's transfer request; JSON keys kind, groupId, recipient, amount.
struct TransferInput {
    Kind kind = Kind::Native;
    /// Sent by the page for a group transfer only.
    std::optional<std::string> group_id;
    std::string recipient;
    /// Display units, as typed.
    std::string amount;

    friend bool operator==(const TransferInput&, const TransferInput&) = default;
};

/// The body of POST "/v1/transfers/prepare"; JSON keys kind, groupId, recipient, amount, the
/// groupId key left out (not null) when absent. Written only.
struct PrepareBody {
    Kind kind = Kind::Native;
    std::optional<std::string> group_id;
    std::string recipient;
    /// Base units, decimal integer.
    std::string amount;

    friend bool operator==(const PrepareBody&, const PrepareBody&) = default;
};

/// The backend's prepared transfer; JSON keys kind, groupId, chainId, from, recipient, amount,
/// balance, nonce, gas, gasPrice, deadline, forwarder, token. The four optional fields are present
/// for group transfers only (a rule of the validation, not of the reader).
struct Prepared {
    Kind kind = Kind::Native;
    std::optional<std::string> group_id;
    std::string chain_id;
    std::string from;
    std::string recipient;
    std::string amount;
    std::string balance;
    std::string nonce;
    std::string gas;
    std::string gas_price;
    std::optional<std::string> deadline;
    std::optional<std::string> forwarder;
    std::optional<std::string> token;

    friend bool operator==(const Prepared&, const Prepared&) = default;
};

/// The body of POST "/v1/auth/verify"; JSON keys challengeId, message, signature. Written only.
struct VerifyBody {
    std::string challenge_id;
    std::string message;
    std::string signature;

    friend bool operator==(const VerifyBody&, const VerifyBody&) = default;
};

/// The backend's answer to a verified sign-in; JSON keys token, expiresAt, address. Read only.
struct SessionResponse {
    /// The bearer token, kept in a wiping buffer.
    base::Secret token;
    /// RFC 3339 text.
    std::string expires_at;
    std::string address;

    friend bool operator==(const SessionResponse&, const SessionResponse&) = default;
};

/// A native submission; JSON keys operationId, rawTransaction.
struct NativeBody {
    std::string operation_id;
    /// "0x" and the hexadecimal signed transaction.
    std::string raw_transaction;

    friend bool operator==(const NativeBody&, const NativeBody&) = default;
};

/// A group submission; JSON keys operationId, groupId, request.
struct PrivateBody {
    std::string operation_id;
    std::string group_id;
    zarvo_local_signer::restricted::PrivateRequest request;

    friend bool operator==(const PrivateBody&, const PrivateBody&) = default;
};

/// One of the two submission forms, told apart by their keys alone (no tag is written).
using Submission = std::variant<NativeBody, PrivateBody>;

/// The backend's view of an operation; JSON keys operationId, kind, groupId, from, recipient,
/// amount, status, transactionHash, paladinTransactionId, failureCode, createdAt, updatedAt.
struct RemoteOperation {
    std::string operation_id;
    Kind kind = Kind::Native;
    std::optional<std::string> group_id;
    std::string from;
    std::string recipient;
    std::string amount;
    RemoteStatus status = RemoteStatus::Queued;
    std::optional<std::string> transaction_hash;
    std::optional<std::string> paladin_transaction_id;
    std::optional<std::string> failure_code;
    /// RFC 3339 texts.
    std::string created_at;
    std::string updated_at;

    friend bool operator==(const RemoteOperation&, const RemoteOperation&) = default;
};

/// Readers of one record inside a parsed value. Fail with "invalid <Record> record", or the
/// message of a nested enumeration or request.
[[nodiscard]] base::Result<TransferInput> read_transfer_input(const base::json::Value& v);
[[nodiscard]] base::Result<Prepared> read_prepared(const base::json::Value& v);
[[nodiscard]] base::Result<RemoteOperation> read_remote_operation(const base::json::Value& v);
/// None for JSON null (a journal record without remote data).
[[nodiscard]] base::Result<std::optional<RemoteOperation>> read_optional_remote_operation(
    const base::json::Value& v);
[[nodiscard]] base::Result<NativeBody> read_native_body(const base::json::Value& v);
[[nodiscard]] base::Result<PrivateBody> read_private_body(const base::json::Value& v);
/// The native form if the value reads as one, else the private form; fails with
/// "invalid Submission record" when it reads as neither.
[[nodiscard]] base::Result<Submission> read_submission(const base::json::Value& v);

/// The value of "input" in the arguments of the page's "wallet_prepare" call, read as a
/// TransferInput. Fails with "missing argument input" when the arguments have no such key, else
/// with the reader's message (null and texts included).
[[nodiscard]] base::Result<TransferInput> read_transfer_input_argument(
    const base::json::Value& arguments);

/// Whole-body readers: one record with only space, tab, CR and LF around it; the caller bounds
/// the size first. Fail with "invalid JSON" or the record's message.
[[nodiscard]] base::Result<Prepared> parse_prepared(std::string_view body);
/// Wipes the parsed copy of the body's texts before returning.
[[nodiscard]] base::Result<SessionResponse> parse_session_response(std::string_view body);
[[nodiscard]] base::Result<RemoteOperation> parse_remote_operation(std::string_view body);

/// Writers: the object form, keys in field order, absent optionals as null except PrepareBody's
/// groupId, which is left out.
base::json::Value to_json(const PrepareBody& body);
base::json::Value to_json(const Prepared& prepared);
base::json::Value to_json(const VerifyBody& body);
base::json::Value to_json(const NativeBody& body);
base::json::Value to_json(const PrivateBody& body);
/// The object of the form it holds, with no tag.
base::json::Value to_json(const Submission& submission);
base::json::Value to_json(const RemoteOperation& operation);
/// JSON null for none.
base::json::Value to_json(const std::optional<RemoteOperation>& operation);

}  // namespace zarvo_wallet_core::wire
