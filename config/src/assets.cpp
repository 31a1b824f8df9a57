/*
 * Serves the built page from the generated asset table. It provides exact-key lookup, a fallback
 * to the page shell for any other path, the content policy with the page script hashes added, and
 * Brotli decompression of one entry.
 */
#include "config/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cassert>

#include "generated.hpp"

namespace config {

std::span<const Asset> assets() {
    return detail::ASSET_TABLE;
}

const Asset* find_asset(std::string_view key) {
    // This is a binary search, so it relies on ASSET_TABLE being sorted by key. The match is exact
    // and case-sensitive, so "/" and "/INDEX.HTML" both give nullptr.
    const auto it = std::ranges::lower_bound(detail::ASSET_TABLE, key, {}, &Asset::key);
    return it != detail::ASSET_TABLE.end() && it->key == key ? &*it : nullptr;
}

const Asset& asset_for_path(std::string_view path) {
    if (const Asset* asset = find_asset(path)) return *asset;
    const Asset* shell = find_asset(PAGE_SHELL);
    // Guaranteed by the table's generator, which refuses a page directory without it.
    assert(shell != nullptr);
    return *shell;
}

std::span<const std::string_view> script_hashes() {
    return detail::SCRIPT_HASH_LIST;
}

std::string served_policy(std::string_view policy) {
    constexpr std::string_view DIRECTIVE = "script-src";
    std::string served;
    std::size_t start = 0;
    // Using <= runs one extra pass after a trailing ';' and one pass for an empty policy, so both
    // come back unchanged. The spacing of each directive is copied as is.
    while (start <= policy.size()) {
        const std::size_t end = std::min(policy.find(';', start), policy.size());
        const std::string_view directive = policy.substr(start, end - start);
        served.append(directive);
        const std::size_t name = directive.find_first_not_of(' ');
        // Matches only a directive named exactly script-src (after any leading spaces) and
        // followed by a space or its end, so script-src-elem is left alone. The hashes go after
        // its last source, before the ';'.
        if (name != std::string_view::npos && directive.substr(name).starts_with(DIRECTIVE) &&
            (directive.size() == name + DIRECTIVE.size() ||
             directive[name + DIRECTIVE.size()] == ' ')) {
            for (const std::string_view hash : detail::SCRIPT_HASH_LIST) {
                served.append(" ").append(hash);
            }
        }
        if (end < policy.size()) served.push_back(';');
        start = end + 1;
    }
    return served;
}

base::Result<std::string> decompress(const Asset& asset) {
    std::string plain(asset.plain_size, '\0');
    std::size_t size = plain.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size,
                                reinterpret_cast<std::uint8_t*>(plain.data()));
    // A stream that decodes to more than plain_size fails for lack of output room, and one that
    // decodes to less fails the size check. Both report ASSET_CORRUPT.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != plain.size()) {
        return std::unexpected("ASSET_CORRUPT");
    }
    return plain;
}

}  // namespace config
