#pragma once

#include <string>

#include "base/json.hpp"

namespace zarvo_wallet_core {

/// The compact text of a record written by one of the `to_json` writers: no whitespace, keys in
/// insertion order, non-ASCII text as UTF-8. Never fails: an invalid UTF-8 sequence in a text,
/// which no reader of this library lets in, is written as U+FFFD.
std::string compact(const base::json::Value& value);

}  // namespace zarvo_wallet_core
