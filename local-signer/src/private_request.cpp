/*
 * Converts a PrivateRequest to and from a flat JSON object of eight string fields. FIELDS and
 * MEMBERS are parallel arrays, where entry i of FIELDS gives the key for the member pointer at
 * entry i of MEMBERS. Both loops therefore depend on the two arrays keeping the same order and
 * length.
 */
#include "local-signer/private_request.hpp"

#include <array>

namespace zarvo_local_signer::restricted {
namespace {

constexpr base::Code INVALID{"invalid struct PrivateRequest"};

// The one field list: the writer's key order and the readers' keys come from it.
constexpr std::array<base::json::Field, 8> FIELDS{
    {{"from"}, {"to"}, {"value"}, {"gas"}, {"nonce"}, {"deadline"}, {"data"}, {"signature"}}};

using Member = std::string PrivateRequest::*;
constexpr std::array<Member, 8> MEMBERS{&PrivateRequest::from,  &PrivateRequest::to,
                                        &PrivateRequest::value, &PrivateRequest::gas,
                                        &PrivateRequest::nonce, &PrivateRequest::deadline,
                                        &PrivateRequest::data,  &PrivateRequest::signature};

}  // namespace

base::json::Value PrivateRequest::to_json() const {
    base::json::Value out = base::json::Value::object();
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        // Every member is written as a JSON string, including numeric-looking ones such as gas and
        // nonce.
        out[base::json::String(FIELDS[i].name)] = this->*MEMBERS[i];
    }
    return out;
}

base::Result<PrivateRequest> PrivateRequest::from_value(const base::json::Value& value) {
    const auto fields = base::json::Fields::read(value, FIELDS, INVALID);
    if (!fields) return std::unexpected(fields.error());
    PrivateRequest out;
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        // Every field must be a JSON string, so a JSON number for gas fails with INVALID and no
        // partial request is returned.
        const auto text = base::json::string((*fields)[i], INVALID);
        if (!text) return std::unexpected(text.error());
        out.*MEMBERS[i] = *text;
    }
    return out;
}

}  // namespace zarvo_local_signer::restricted
