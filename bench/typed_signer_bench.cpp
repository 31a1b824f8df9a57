// The typed-data signers beside their floors, measured in the same run by signer_bench.cpp:
// BM_Floor_SecpSign (one raw libsecp256k1 recoverable signature) for sign_at, and twice it for
// sign_noto_transfer; BM_Floor_SecpRecover (one raw recovery) for verify_private. Each should
// take at most 1.15 times its floor; noto::Intent::validate, which does no curve operation, under
// 50 us with 34 coins. The inputs are cases of the oracle's vector files, which
// testing/oracle/bench_typed_ethers.mjs times in ethers.
#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "local-signer/forward.hpp"
#include "local-signer/noto_authorization.hpp"
#include "local-signer/noto_challenge.hpp"
#include "local-signer/private_transfer.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "zarvo_testing/typed_cases.hpp"

namespace {

namespace signer = zarvo_local_signer;
namespace restricted = zarvo_local_signer::restricted;
namespace noto = zarvo_local_signer::restricted::noto;

// Case `index` of a vector file. A missing or damaged file ends the run with an exception.
base::json::Value vector_case(const std::string& file, std::size_t index) {
    std::ifstream in(std::string(ZARVO_SOURCE_DIR) + "/testing/oracle/vectors/" + file);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return base::json::parse_strict(text, std::size_t{1} << 24, "bad vectors")
        .value()
        .at("cases")
        .at(index);
}

signer::UnlockedSigner signer_of(const base::json::Value& c) {
    const std::string_view key = c.at("key").get_ref<const base::json::String&>();
    std::array<std::uint8_t, 32> scalar{};
    [[maybe_unused]] const bool read = base::from_hex_into(key.substr(2), scalar);
    return signer::UnlockedSigner::from_scalar(scalar).value();
}

void BM_SignAt(benchmark::State& state) {
    const auto c = vector_case("forward.json", 0);
    const auto unlocked = signer_of(c);
    const auto profile = zarvo_testing::forward_profile(c.at("profile"));
    const auto intent = zarvo_testing::forward_intent(c.at("intent"));
    const auto now = std::stoull(c.at("now").get<std::string>());
    for (auto _ : state) {
        auto envelope = signer::sign_at(unlocked, profile, intent, now);
        if (!envelope) state.SkipWithError("sign_at failed");
        benchmark::DoNotOptimize(envelope);
    }
}
BENCHMARK(BM_SignAt)->Unit(benchmark::kMicrosecond);

void BM_VerifyPrivate(benchmark::State& state) {
    const auto c = vector_case("private.json", 0);
    const auto profile = zarvo_testing::forward_profile(c.at("profile"));
    const auto intent = zarvo_testing::forward_intent(c.at("intent"));
    const auto request = restricted::PrivateRequest::from_value(
        base::json::Value::parse(c.at("request").get<std::string>()));
    for (auto _ : state) {
        auto verified = restricted::verify_private(*request, profile, intent, request->from);
        if (!verified) state.SkipWithError("verify_private failed");
        benchmark::DoNotOptimize(verified);
    }
}
BENCHMARK(BM_VerifyPrivate)->Unit(benchmark::kMicrosecond);

// Case 1 of noto.json has 32 inputs and 2 outputs; case 2 one input and 2 outputs.
struct NotoBench {
    explicit NotoBench(std::size_t index)
        : c(vector_case("noto.json", index)),
          unlocked(signer_of(c)),
          intent(zarvo_testing::noto_intent(c.at("intent")).value()),
          challenge(noto::Challenge::from_value(c.at("challenge")).value()),
          now(std::stoull(c.at("now").get<std::string>())) {}

    base::json::Value c;
    signer::UnlockedSigner unlocked;
    noto::Intent intent;
    noto::Challenge challenge;
    std::uint64_t now;
};

void BM_NotoValidate(benchmark::State& state) {
    const NotoBench b(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(std::to_string(b.challenge.inputs.size()) + " inputs, " +
                   std::to_string(b.challenge.outputs.size()) + " outputs");
    for (auto _ : state) {
        auto digests = b.intent.validate(b.challenge, b.now);
        if (!digests) state.SkipWithError("validate failed");
        benchmark::DoNotOptimize(digests);
    }
}
BENCHMARK(BM_NotoValidate)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SignNotoTransfer(benchmark::State& state) {
    const NotoBench b(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(std::to_string(b.challenge.inputs.size()) + " inputs, " +
                   std::to_string(b.challenge.outputs.size()) + " outputs");
    for (auto _ : state) {
        auto authorization = b.unlocked.sign_noto_transfer(b.intent, b.challenge, b.now);
        if (!authorization) state.SkipWithError("sign_noto_transfer failed");
        benchmark::DoNotOptimize(authorization);
    }
}
BENCHMARK(BM_SignNotoTransfer)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
