#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace updater {

/// Where the updater stands, as the page shows it.
enum class UpdateStatus : std::uint8_t {
    idle,
    checking,
    up_to_date,
    available,
    downloading,
    installing,
    error,
};

/// The status's text: "idle", "checking", "upToDate", "available", "downloading",
/// "installing" or "error".
[[nodiscard]] std::string_view status_text(UpdateStatus status);

/// The update view: the result of the update commands and the payload of "updater-state".
struct UpdaterView {
    UpdateStatus status = UpdateStatus::idle;
    /// The running version's text, fixed for the life of the process.
    std::string current_version;
    /// "stable" or "beta", fixed at creation.
    std::string channel;
    /// The offered release's version and notes.
    std::optional<std::string> version;
    std::optional<std::string> notes;
    /// Bytes of the update received so far, and the length the server announced.
    std::optional<std::uint64_t> downloaded;
    std::optional<std::uint64_t> total;
    /// The code of the last failure.
    std::optional<base::Code> error;

    bool operator==(const UpdaterView&) const = default;
};

/// The view as one compact JSON object with the keys "status", "currentVersion", "channel",
/// "version", "notes", "downloaded", "total", "error" in this order; absent members are left
/// out, never written as null.
[[nodiscard]] std::string to_json(const UpdaterView& view);

}  // namespace updater
