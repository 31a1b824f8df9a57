#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zarvo_local_signer {

/// Hashes a fixed-size byte array for the duplicate tests' hash sets. The bytes may be chosen by
/// the backend, so the standard string hash is used rather than a prefix of the bytes.
template <std::size_t N>
struct ByteArrayHash {
    std::size_t operator()(const std::array<std::uint8_t, N>& bytes) const {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
    }
};

}  // namespace zarvo_local_signer
