#pragma once

#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace zarvo_wallet_core {

/// The compact text of a record written by one of the `to_json` writers: no whitespace, keys in
/// insertion order, non-ASCII text as UTF-8. Never fails: an invalid UTF-8 sequence in a text,
/// which no reader of this library lets in, is written as U+FFFD.
std::string compact(const base::json::Value& value);

/// The same compact text for a file, which must hold exactly the record's texts: fails with
/// "ENCODING_FAILED" on a text that is not valid UTF-8 instead of replacing it.
[[nodiscard]] base::Result<std::string> encode(const base::json::Value& value);

}  // namespace zarvo_wallet_core
