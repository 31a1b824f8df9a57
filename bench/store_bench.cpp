// Opening a store whose journal holds the most records it may (1,000), each re-verified through
// the signer, beside its one-core floor: one raw libsecp256k1 recovery per record
// (BM_Floor_SecpRecover, in this same run, times 1,000). The records are read and re-verified on
// several threads, so the opening should take at most the floor in wall time; only the parse of
// the text stays on one. Wall time is what counts here (the CPU column is the caller's thread
// alone), and on a shared machine its spread follows the load.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "local-signer/unlocked_signer.hpp"
#include "wallet-core/journal.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"
#include "zarvo_testing/signed_journal.hpp"

namespace {

namespace core = zarvo_wallet_core;
namespace testing = zarvo_testing;

constexpr std::size_t RECORDS = 1000;

/// The text of a journal of `count` records: confirmed native and private records in turn, all
/// signed by one key (a private record's recovery works on an EIP-712 digest, a native one's on
/// an RLP hash).
std::string journal_of(std::size_t count) {
    std::array<std::uint8_t, 32> scalar{};
    scalar.fill(0x11);
    const auto signer = zarvo_local_signer::UnlockedSigner::from_scalar(scalar).value();
    const core::wire::Group group = testing::signed_group();
    std::vector<core::Record> records;
    records.reserve(count);
    for (std::uint64_t nonce = 0; nonce < count; ++nonce) {
        records.push_back(testing::confirmed(nonce % 2 == 0
                                                 ? testing::native_record(signer, nonce)
                                                 : testing::private_record(signer, group, nonce)));
    }
    return testing::journal_text(testing::address_of(signer), std::move(records));
}

/// A store directory under /tmp holding a key file (not read at opening) and the journal;
/// removed when dropped.
class PlantedStore {
  public:
    explicit PlantedStore(const std::string& journal) {
        std::string pattern = "/tmp/zarvo_bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        m_dir = pattern;
        plant(m_dir / "wallet.json", "{}");
        plant(m_dir / "journal.json", journal);
    }
    ~PlantedStore() {
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    PlantedStore(const PlantedStore&) = delete;
    PlantedStore& operator=(const PlantedStore&) = delete;

    const std::filesystem::path& dir() const { return m_dir; }

  private:
    /// A store file: the content with permissions 0600.
    static void plant(const std::filesystem::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), 0600);
    }

    std::filesystem::path m_dir;
};

/// Opens a store holding `journal` once an iteration.
void open_store(benchmark::State& state, const std::string& journal) {
    const PlantedStore store(journal);
    for (auto _ : state) {
        auto opened = core::WalletCore::open(store.dir());
        if (!opened) state.SkipWithError(std::string(opened.error()).c_str());
        benchmark::DoNotOptimize(opened);
    }
}

void BM_OpenFullJournal(benchmark::State& state) {
    open_store(state, journal_of(RECORDS));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}
BENCHMARK(BM_OpenFullJournal)->Unit(benchmark::kMillisecond)->UseRealTime();

// What opening costs besides the records: mostly the wait for the lock file and the directory to
// reach the disk, which grows with other processes' writes and takes almost no CPU.
void BM_OpenEmptyJournal(benchmark::State& state) {
    open_store(state, journal_of(0));
}
BENCHMARK(BM_OpenEmptyJournal)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reading alone (strict parse into records, no checks), to show its share of the opening.
void BM_ParseFullJournal(benchmark::State& state) {
    const std::string journal = journal_of(RECORDS);
    for (auto _ : state) {
        auto parsed = core::parse_journal(journal);
        if (!parsed) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}
BENCHMARK(BM_ParseFullJournal)->Unit(benchmark::kMillisecond)->UseRealTime();

// The checks alone (every record re-verified), on records already read.
void BM_ValidateFullJournal(benchmark::State& state) {
    const auto journal = core::parse_journal(journal_of(RECORDS));
    if (!journal) {
        state.SkipWithError("parse failed");
        return;
    }
    for (auto _ : state) {
        auto checked = core::validate_records(journal->records, journal->owner);
        if (!checked) state.SkipWithError(std::string(checked.error()).c_str());
        benchmark::DoNotOptimize(checked);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}
BENCHMARK(BM_ValidateFullJournal)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
