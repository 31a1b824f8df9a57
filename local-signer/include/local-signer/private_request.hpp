#pragma once

#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace zarvo_local_signer::restricted {

/// A signed forward request of a private transfer: the seven request fields and the signature,
/// each a text ("0x" hex for addresses, data and signature, decimal for the numbers).
struct PrivateRequest {
    std::string from;
    std::string to;
    std::string value;
    std::string gas;
    std::string nonce;
    std::string deadline;
    std::string data;
    std::string signature;

    /// The JSON object with the eight keys in field order, every value a string; `dump()` of it
    /// is the compact written form.
    base::json::Value to_json() const;

    /// Reads a parsed JSON value strictly: an object with exactly the eight keys in any order,
    /// each a string, or an array of exactly eight strings in field order. Fails with
    /// "invalid struct PrivateRequest". Repeated keys are refused by the parser
    /// (`base::json::parse_strict`) before a value exists.
    [[nodiscard]] static base::Result<PrivateRequest> from_value(const base::json::Value& value);

    friend bool operator==(const PrivateRequest&, const PrivateRequest&) = default;
};

}  // namespace zarvo_local_signer::restricted
