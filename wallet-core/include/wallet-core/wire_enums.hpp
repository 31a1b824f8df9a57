#pragma once

#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

/// The two enumerations of the backend's transfer and operation records. Each is written as its
/// name string; a reader also takes an object whose only key is the name and whose value is null.
namespace zarvo_wallet_core::wire {

/// The kind of a transfer: JSON "native" or "private".
enum class Kind : std::uint8_t {
    Native = 0,
    Private = 1,
};

/// The backend's status of an operation: JSON "queued", "submitted", "unknown", "confirmed",
/// "failed". Numbered unlike LocalStatus, which has "saved" first.
enum class RemoteStatus : std::uint8_t {
    Queued = 0,
    Submitted = 1,
    Unknown = 2,
    Confirmed = 3,
    Failed = 4,
};

/// The JSON name (a static text).
std::string_view name(Kind kind);
std::string_view name(RemoteStatus status);

/// Readers; fail with "invalid Kind" and "invalid RemoteStatus". Names compare byte for byte.
[[nodiscard]] base::Result<Kind> read_kind(const base::json::Value& v);
[[nodiscard]] base::Result<RemoteStatus> read_remote_status(const base::json::Value& v);

/// Writers: the name as a JSON string.
base::json::Value to_json(Kind kind);
base::json::Value to_json(RemoteStatus status);

}  // namespace zarvo_wallet_core::wire
