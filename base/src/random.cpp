/*
 * Fills the span from OpenSSL's RAND_bytes in pieces of at most INT_MAX bytes, because its length
 * is an int, and stops at the first failure.
 */
#include "base/random.hpp"

#include <climits>

#include <openssl/rand.h>

namespace base {

Status random_bytes(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
            return std::unexpected(Code{"random source failed"});
        }
        out = out.subspan(chunk);
    }
    return {};
}

}  // namespace base
