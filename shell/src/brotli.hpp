#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace shell::detail {

/// The plain bytes of one complete Brotli stream; "ASSET_CORRUPT" when the stream is damaged,
/// truncated or followed by more bytes.
[[nodiscard]] base::Result<std::vector<std::uint8_t>> brotli_decompress(
    std::span<const std::uint8_t> compressed);

}  // namespace shell::detail
