/*
 * Reads a recipient address as typed. It trims Unicode white space from both ends and lowercases
 * ASCII to get the text it hands to canonical_address. When the typed hex letters mix upper and
 * lower case, they must match the checksummed spelling of that address; input in a single case
 * skips the checksum check.
 */
#include "wallet-core/recipient.hpp"

#include <algorithm>

#include "local-signer/eip55.hpp"

namespace zarvo_wallet_core {
namespace {

/// The UTF-8 forms of the characters with the Unicode White_Space property.
constexpr std::string_view SPACES[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

std::string_view trim(std::string_view text) {
    // Passes repeat until one removes nothing, so mixed runs of different space characters at
    // either end are all stripped.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const std::string_view space : SPACES) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only hex letters count, so the x or X of the prefix never makes the text look mixed.
bool mixed_case(std::string_view text) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'f'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'F'; };
    return std::ranges::any_of(text, lower) && std::ranges::any_of(text, upper);
}

}  // namespace

base::Result<TypedRecipient> read_typed_recipient(std::string_view typed) {
    const std::string_view trimmed = trim(typed);
    std::string text(trimmed);
    std::ranges::transform(text, text.begin(), ascii_lower);
    const auto address = zarvo_local_signer::restricted::canonical_address(text);
    if (!address) return std::unexpected(base::Code{"INVALID_RECIPIENT"});
    // The checksum lives in the digits' case; the prefix carries none.
    if (mixed_case(trimmed) && trimmed.substr(2) != zarvo_local_signer::eip55(*address).substr(2)) {
        return std::unexpected(base::Code{"INVALID_RECIPIENT_CHECKSUM"});
    }
    return TypedRecipient{std::move(text), *address};
}

}  // namespace zarvo_wallet_core
