#pragma once

#include "base/json.hpp"
#include "base/result.hpp"

/// signer_probe operations of the typed-data signers (forwarded, private and private-token
/// transfers). Each takes the request object and returns the answer's "ok" object or the
/// signer's message; a missing field or one of the wrong type throws nlohmann's exception, which
/// the probe's dispatcher answers as a bad request. Fields are listed in oracle/README.md.
namespace typed_probe {

using Json = base::json::Value;
using Answer = base::Result<Json>;

/// {key, profile, intent, now} -> {envelope}
Answer sign_at(const Json& request);
/// {key, profile, intent, now} -> {request}
Answer sign_private(const Json& request);
/// {request, profile, intent, sender} -> {}
Answer verify_private(const Json& request);
/// {intent, challenge, now} -> {transfer, approval}
Answer noto_validate(const Json& request);
/// {key, intent, challenge, now} -> {signature, approval}
Answer sign_noto_transfer(const Json& request);

}  // namespace typed_probe
