#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "local-signer/secp.hpp"

namespace zarvo_local_signer {

/// A signature as 65 bytes: r, s, then v = `v_offset` + the recovery parity (27 for the
/// Ethereum form, 0 where the parity itself is written).
inline std::array<std::uint8_t, 65> signature_bytes(const RecoverableSignature& signature,
                                                    std::uint8_t v_offset) {
    std::array<std::uint8_t, 65> out{};
    std::copy(signature.r.begin(), signature.r.end(), out.begin());
    std::copy(signature.s.begin(), signature.s.end(), out.begin() + 32);
    out[64] = static_cast<std::uint8_t>(v_offset + signature.parity);
    return out;
}

}  // namespace zarvo_local_signer
