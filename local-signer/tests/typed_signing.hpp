#pragma once

#include <string>

#include "base/u256.hpp"

// Decimal texts at the 256-bit edge, for the tests of the typed-data signers.
namespace zarvo_local_signer::typed_testing {

inline const std::string MAX_U256 = base::U256::max().to_decimal();
inline const std::string TWO_POW_256 =
    "115792089237316195423570985008687907853269984665640564039457584007913129639936";

}  // namespace zarvo_local_signer::typed_testing
