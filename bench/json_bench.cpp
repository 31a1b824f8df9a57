// The strict reader on reply bodies of the largest size the core parses (1 MiB): one long string,
// as a request or password field might be, and one object of as many keys as fit, whose repeated
// key check must stay near linear.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.hpp"

namespace {

constexpr std::size_t BODY_LIMIT = 1 << 20;

void parse(benchmark::State& state, const std::string& body) {
    for (auto _ : state) {
        auto value = base::json::parse_strict(body, BODY_LIMIT, "BAD");
        if (!value) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_ParseLongString(benchmark::State& state) {
    const std::string prefix = R"({"body":")";
    parse(state, prefix + std::string(BODY_LIMIT - prefix.size() - 2, 'x') + "\"}");
}
BENCHMARK(BM_ParseLongString)->Unit(benchmark::kMillisecond);

void BM_ParseManyKeys(benchmark::State& state) {
    std::string body = "{";
    for (std::size_t i = 0; body.size() < BODY_LIMIT - 32; ++i) {
        body += "\"k" + std::to_string(i) + "\":0,";
    }
    body += R"("end":0})";
    parse(state, body);
}
BENCHMARK(BM_ParseManyKeys)->Unit(benchmark::kMillisecond);

}  // namespace
