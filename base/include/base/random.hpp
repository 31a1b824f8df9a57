#pragma once

#include <cstdint>
#include <span>

#include "base/result.hpp"

namespace base {

/// Fills out from the operating system's cryptographic random source (OpenSSL RAND_bytes).
/// Thread-safe. Fails with "random source failed".
[[nodiscard]] Status random_bytes(std::span<std::uint8_t> out);

}  // namespace base
