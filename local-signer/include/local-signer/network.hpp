#pragma once

#include <cstdint>
#include <string_view>

namespace zarvo_local_signer::restricted {

/// The one network every signature of the wallet is bound to.
inline constexpr std::uint64_t CHAIN_ID = 263031;
/// The same chain id as the records exchanged with the backend carry it.
inline constexpr std::string_view CHAIN_ID_TEXT = "263031";

}  // namespace zarvo_local_signer::restricted
