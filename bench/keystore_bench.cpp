// Key-file unlock beside its floor, one raw scrypt derivation at the key file's cost with the
// library the key file uses (libsodium): the unlock should take at most 1.05 times the floor.
// OpenSSL's scrypt is measured beside it, the reason for that choice.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include <openssl/evp.h>
#include <sodium.h>

#include "local-signer/keystore.hpp"
#include "local-signer/keystore_crypto.hpp"

namespace {

constexpr std::string_view PASSWORD = "benchmark password";

void BM_Floor_Scrypt(benchmark::State& state) {
    const std::array<std::uint8_t, 32> salt{};
    std::array<std::uint8_t, 32> key{};
    if (sodium_init() < 0) state.SkipWithError("libsodium failed to start");
    for (auto _ : state) {
        if (crypto_pwhash_scryptsalsa208sha256_ll(
                reinterpret_cast<const std::uint8_t*>(PASSWORD.data()), PASSWORD.size(),
                salt.data(), salt.size(), 8192, 8, 1, key.data(), key.size()) != 0) {
            state.SkipWithError("scrypt failed");
        }
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Floor_Scrypt)->Unit(benchmark::kMillisecond);

void BM_Scrypt_OpenSSL(benchmark::State& state) {
    const std::array<std::uint8_t, 32> salt{};
    std::array<std::uint8_t, 32> key{};
    for (auto _ : state) {
        if (EVP_PBE_scrypt(PASSWORD.data(), PASSWORD.size(), salt.data(), salt.size(), 8192, 8, 1,
                           0, key.data(), key.size()) != 1) {
            state.SkipWithError("scrypt failed");
        }
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Scrypt_OpenSSL)->Unit(benchmark::kMillisecond);

void BM_KeyFileUnlock(benchmark::State& state) {
    std::array<std::uint8_t, 32> key{};
    key.fill(0x11);
    const auto file = zarvo_local_signer::encrypt_keystore(key, PASSWORD, {}).value();
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(file.data()),
                                              file.size()};
    for (auto _ : state) {
        auto signer = zarvo_local_signer::unlock(bytes, PASSWORD);
        if (!signer) state.SkipWithError("unlock failed");
        benchmark::DoNotOptimize(signer);
    }
}
BENCHMARK(BM_KeyFileUnlock)->Unit(benchmark::kMillisecond);

}  // namespace
