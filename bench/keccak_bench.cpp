/*
 * Measures keccak256 throughput on 32- and 1024-byte inputs of one repeated byte, reported as
 * bytes hashed per second.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "base/keccak.hpp"

namespace {

void BM_Keccak256(benchmark::State& state) {
    const std::vector<std::uint8_t> input(static_cast<std::size_t>(state.range(0)), 0x5a);
    for (auto _ : state) benchmark::DoNotOptimize(base::keccak256(input));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Keccak256)->Arg(32)->Arg(1024);

}  // namespace
