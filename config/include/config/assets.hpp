#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

/// The page compiled into the executable: every file of the built page directory, Brotli
/// compressed, and the hashes that admit its scripts under the content-security policy.
namespace config {

/// The page shell's key, served for the start page, the origin's root and any unknown path.
inline constexpr std::string_view PAGE_SHELL = "/index.html";

/// One file: its path below the built page directory with a leading "/", its media type, its
/// Brotli-compressed bytes and its plain size. Points into static storage.
struct Asset {
    std::string_view key;
    std::string_view media_type;
    std::span<const std::uint8_t> compressed;
    std::size_t plain_size = 0;
};

/// Every file of the built page, sorted by key.
[[nodiscard]] std::span<const Asset> assets();

/// The entry with exactly this key, or nullptr.
[[nodiscard]] const Asset* find_asset(std::string_view key);

/// The entry served for a request path: its own entry when there is one, else the page shell.
[[nodiscard]] const Asset& asset_for_path(std::string_view path);

/// The policy hash source ("'sha256-" + 44 base64 characters + "'") of every page script.
[[nodiscard]] std::span<const std::string_view> script_hashes();

/// `policy` as served with an HTML page: the script hashes appended to its "script-src"
/// directive. A policy without "script-src" comes back unchanged.
[[nodiscard]] std::string served_policy(std::string_view policy);

/// The entry's plain bytes; "ASSET_CORRUPT" when they do not decompress to exactly its plain size.
[[nodiscard]] base::Result<std::string> decompress(const Asset& asset);

}  // namespace config
