#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/assets.hpp"

// Tables written at build time by the tools in config/tools.
namespace config::detail {

inline constexpr std::uint32_t ICON_SIDE = 32;

/// icons/32x32.png decoded: rows from the top, R, G, B, A.
extern const std::array<std::uint8_t, ICON_SIDE * ICON_SIDE * 4> WINDOW_ICON_RGBA;

/// Every file of the built page, sorted by key.
extern const std::span<const Asset> ASSET_TABLE;

/// The policy hash source of every page script.
extern const std::span<const std::string_view> SCRIPT_HASH_LIST;

}  // namespace config::detail
