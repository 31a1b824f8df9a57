#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "local-signer/unlocked_signer.hpp"

namespace zarvo_local_signer {

/// A signer for a key written as "0x" and 64 hexadecimal digits.
inline UnlockedSigner signer_for(std::string_view key_hex) {
    std::array<std::uint8_t, 32> key{};
    EXPECT_TRUE(base::from_hex_into(key_hex.substr(2), key)) << key_hex;
    return UnlockedSigner::from_scalar(key).value();
}

/// Expects success when `error` is empty, else a failure with exactly that message.
template <class T>
void expect_outcome(const base::Result<T>& result, std::string_view error) {
    if (error.empty()) {
        EXPECT_TRUE(result) << result.error();
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), error);
    }
}

}  // namespace zarvo_local_signer
