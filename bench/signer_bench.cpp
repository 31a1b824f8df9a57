// The signers and the verifier beside their floors: one raw libsecp256k1 recoverable signature
// for each signer, one raw recovery for the verifier. Each should take at most 1.15 times its
// floor, so hashing, encoding and checks stay small beside the curve operation.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "base/hex.hpp"
#include "base/keccak.hpp"
#include "local-signer/native.hpp"
#include "local-signer/siwe.hpp"
#include "local-signer/unlocked_signer.hpp"

namespace {

namespace signer = zarvo_local_signer;
namespace restricted = zarvo_local_signer::restricted;

// The recipient, amount and nonce given to both sign_native and verify_native, so the verifier
// checks exactly the transfer that was signed.
constexpr std::string_view TO = "0x8ba1f109551bd432803012645ac136ddd64dba72";
constexpr std::string_view AMOUNT = "1000000000000000000";
constexpr std::string_view NONCE = "42";
constexpr std::int64_t NOW_MS = 1'768'478'400'000;  // 2026-01-15T12:00:00Z

// A fixed nonzero scalar with every byte 0x11, shared by the floors and the signers so both sign
// with the same key; the signers' value() throws if from_scalar rejects it.
std::array<std::uint8_t, 32> bench_key() {
    std::array<std::uint8_t, 32> key{};
    key.fill(0x11);
    return key;
}

// A context prepared as the signer prepares its own.
secp256k1_context* floor_context() {
    // Built once, on the first call, as a function-local static and never destroyed, so no timed
    // loop pays for creating a context; the fixed seed gives the same blinding on every run.
    static secp256k1_context* const ctx = [] {
        secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        std::array<std::uint8_t, 32> seed{};
        seed.fill(0x5a);
        [[maybe_unused]] const int ok = secp256k1_context_randomize(c, seed.data());
        return c;
    }();
    return ctx;
}

// Each iteration signs one fixed Keccak-256 digest and serializes it to 64 compact bytes and a
// recovery id; the null nonce function selects libsecp256k1's default deterministic nonce, so
// every iteration does the same work.
void BM_Floor_SecpSign(benchmark::State& state) {
    const auto key = bench_key();
    const base::Hash32 digest = base::keccak256(std::string_view("digest"));
    secp256k1_ecdsa_recoverable_signature sig;
    std::array<std::uint8_t, 64> compact{};
    int recid = 0;
    for (auto _ : state) {
        secp256k1_ecdsa_sign_recoverable(floor_context(), &sig, digest.data(), key.data(), nullptr,
                                         nullptr);
        secp256k1_ecdsa_recoverable_signature_serialize_compact(floor_context(), compact.data(),
                                                                &recid, &sig);
        benchmark::DoNotOptimize(compact);
    }
}
// Reported in microseconds, the same unit as the signers, so each signer's ratio to its floor can
// be read straight across.
BENCHMARK(BM_Floor_SecpSign)->Unit(benchmark::kMicrosecond);

// Each iteration signs the same transfer with the same key; a failed result marks the benchmark as
// errored.
void BM_SignNative(benchmark::State& state) {
    const auto unlocked = signer::UnlockedSigner::from_scalar(bench_key()).value();
    for (auto _ : state) {
        auto signed_tx = unlocked.sign_native(TO, AMOUNT, NONCE);
        if (!signed_tx) state.SkipWithError("sign_native failed");
        benchmark::DoNotOptimize(signed_tx);
    }
}
BENCHMARK(BM_SignNative)->Unit(benchmark::kMicrosecond);

void BM_SignSiwe(benchmark::State& state) {
    const auto unlocked = signer::UnlockedSigner::from_scalar(bench_key()).value();
    restricted::Challenge challenge{"0f8fad5b-d9cb-469f-a165-70867728950e", "",
                                    "0123456789abcdef0123456789abcdef", "2026-01-15T12:00:00.000Z",
                                    "2026-01-15T12:05:00.000Z"};
    // The message is built from this signer's address and the challenge's own nonce and times, so
    // the text sign_siwe receives agrees with the fields it carries.
    challenge.message =
        restricted::siwe_with_statement(unlocked.address(), challenge.nonce, challenge.issued_at,
                                        challenge.expiration_time, restricted::SIWE_STATEMENT);
    for (auto _ : state) {
        auto signature = unlocked.sign_siwe(challenge, NOW_MS);
        if (!signature) state.SkipWithError("sign_siwe failed");
        benchmark::DoNotOptimize(signature);
    }
}
BENCHMARK(BM_SignSiwe)->Unit(benchmark::kMicrosecond);

// Signing and serializing happen once before the loop; each iteration times only parsing the 64
// compact bytes with their recovery id and recovering the public key, which is the work a verifier
// needs.
void BM_Floor_SecpRecover(benchmark::State& state) {
    const auto key = bench_key();
    const base::Hash32 digest = base::keccak256(std::string_view("digest"));
    secp256k1_ecdsa_recoverable_signature sig;
    secp256k1_ecdsa_sign_recoverable(floor_context(), &sig, digest.data(), key.data(), nullptr,
                                     nullptr);
    std::array<std::uint8_t, 64> compact{};
    int recid = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(floor_context(), compact.data(), &recid,
                                                            &sig);
    secp256k1_pubkey pubkey;
    for (auto _ : state) {
        if (secp256k1_ecdsa_recoverable_signature_parse_compact(floor_context(), &sig,
                                                                compact.data(), recid) != 1 ||
            secp256k1_ecdsa_recover(floor_context(), &pubkey, &sig, digest.data()) != 1) {
            state.SkipWithError("recovery failed");
        }
        benchmark::DoNotOptimize(pubkey);
    }
}
BENCHMARK(BM_Floor_SecpRecover)->Unit(benchmark::kMicrosecond);

// The transaction is signed once before the loop, and value() throws if signing fails; the sender
// is the signer's address written as 0x-prefixed hex.
void BM_VerifyNative(benchmark::State& state) {
    const auto unlocked = signer::UnlockedSigner::from_scalar(bench_key()).value();
    const auto signed_tx = unlocked.sign_native(TO, AMOUNT, NONCE).value();
    const std::string sender = base::to_hex_prefixed(unlocked.address());
    for (auto _ : state) {
        auto verified = restricted::verify_native(signed_tx, sender, TO, AMOUNT, NONCE);
        if (!verified) state.SkipWithError("verify_native failed");
        benchmark::DoNotOptimize(verified);
    }
}
BENCHMARK(BM_VerifyNative)->Unit(benchmark::kMicrosecond);

}  // namespace
