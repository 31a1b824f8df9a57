#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace updater {

/// How the updater reads the feed and the update archives: GET requests over HTTPS.
class Fetcher {
  public:
    /// Called once per received chunk of the body with its length in bytes and the length the
    /// server announced for the whole body (nullopt when it announced none).
    using OnChunk = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

    virtual ~Fetcher() = default;

    /// Requests `url` and returns the whole body of a success reply. Fails (with a code of the
    /// implementation's choosing) on any transport failure, a status that is not a success, a
    /// body longer than `cap` bytes, or when request and body together take longer than
    /// `timeout`. `on_chunk` (may be empty) sees every chunk before the call returns. Safe to
    /// call from several threads at once.
    [[nodiscard]] virtual base::Result<std::vector<std::uint8_t>> get(
        std::string_view url, std::chrono::milliseconds timeout, std::size_t cap,
        const OnChunk& on_chunk) = 0;
};

}  // namespace updater
