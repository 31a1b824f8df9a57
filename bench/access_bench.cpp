// The access commands through the command bridge, each beside its floor. Unlock: one raw scrypt
// of the key file (BM_Floor_Scrypt in keystore_bench.cpp; target at most 1.1 times it). Sign-in
// against the local backend on loopback: the same challenge, signature and verify exchange made
// directly with the backend client and the signer, with no host around it.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/build_config.hpp"
#include "base/hex.hpp"
#include "base/https.hpp"
#include "desktop/api.hpp"
#include "desktop/bridge.hpp"
#include "desktop/host.hpp"
#include "local-signer/keystore_crypto.hpp"
#include "local-signer/siwe.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "recording_platform.hpp"
#include "wallet-core/clock.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/wallet_core.hpp"
#include "wallet-core/wire_transfer.hpp"
#include "zarvo_testing/local_backend.hpp"

namespace {

namespace fs = std::filesystem;
using desktop::App;

constexpr std::string_view PASSWORD = "benchmark password";

/// Runs every job at once on the posting thread, so a task command answers within `invoke`.
class InlineExecutor final : public desktop::Executor {
  public:
    void post(Job job) override { job(); }
};

/// Records whether the call was resolved.
class Outcome final : public desktop::Responder::Sink {
  public:
    explicit Outcome(bool& resolved) : m_resolved(resolved) {}
    void resolve(std::string) override { m_resolved = true; }
    void reject(std::string) override { m_resolved = false; }

  private:
    bool& m_resolved;
};

/// A fresh directory removed with its contents when the object goes.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = "/tmp/zarvo_bench.XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

/// A host over a wallet imported from a key file of the keystore benchmark's cost, so it is
/// unlocked with its backup recorded; `api` may be null.
struct Wallet {
    explicit Wallet(std::shared_ptr<desktop::Api> api) {
        std::array<std::uint8_t, 32> key{};
        key.fill(0x11);
        const auto file = zarvo_local_signer::encrypt_keystore(key, PASSWORD, {});
        if (!file) return;
        key_file.assign(file->begin(), file->end());
        const fs::path source = dir.path() / "backup.json";
        std::ofstream(source, std::ios::binary) << *file;
        auto core = zarvo_wallet_core::WalletCore::open(dir.path() / "store");
        if (!core || !core->import(source, base::Secret(PASSWORD))) return;
        auto pool = std::make_shared<InlineExecutor>();
        app = App{std::make_shared<desktop::fakes::RecordingPlatform>(),
                  std::make_shared<desktop::Host>(std::move(api), updater::Admission::make(),
                                                  std::move(*core)),
                  nullptr, pool, pool};
    }

    /// Calls the command; true when it was resolved.
    bool call(std::string_view name, std::string_view arguments) const {
        bool resolved = false;
        static_cast<void>(desktop::invoke(*app, name, arguments,
                                          desktop::Responder(std::make_unique<Outcome>(resolved))));
        return resolved;
    }

    ScratchDir dir;
    std::vector<std::uint8_t> key_file;
    std::optional<App> app;  // none when the set-up failed
};

void BM_UnlockThroughTheBridge(benchmark::State& state) {
    const Wallet wallet(nullptr);
    if (!wallet.app) return state.SkipWithError("set-up failed");
    const std::string arguments = R"({"password":")" + std::string(PASSWORD) + R"("})";
    for (auto _ : state) {
        if (!wallet.call("wallet_unlock", arguments)) state.SkipWithError("unlock failed");
    }
}
BENCHMARK(BM_UnlockThroughTheBridge)->Unit(benchmark::kMillisecond);

/// The local backend, started once, signing in for the build's backend host.
zarvo_testing::LocalBackend& backend() {
    static zarvo_testing::LocalBackend local(
        {"--host", std::string(base::BACKEND_HOST), "--step-ms", "0"});
    return local;
}

std::shared_ptr<desktop::Api> local_api() {
    if (!base::https::global_init() || !backend().ok()) return nullptr;
    auto api = desktop::Api::create({backend().origin(),
                                     zarvo_testing::LocalBackend::ca_pem(),
                                     {std::chrono::seconds(10), std::chrono::seconds(60)}});
    return api ? std::make_shared<desktop::Api>(std::move(*api)) : nullptr;
}

void BM_SignInThroughTheBridge(benchmark::State& state) {
    const Wallet wallet(local_api());
    if (!wallet.app || !wallet.app->host->api()) return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        if (!wallet.call("wallet_login", "{}")) state.SkipWithError("sign-in failed");
    }
}
BENCHMARK(BM_SignInThroughTheBridge)->Unit(benchmark::kMillisecond);

void BM_Floor_SignInExchange(benchmark::State& state) {
    const Wallet wallet(local_api());
    if (!wallet.app || !wallet.app->host->api()) return state.SkipWithError("set-up failed");
    const desktop::Api& api = *wallet.app->host->api();
    auto signer = zarvo_local_signer::UnlockedSigner::decrypt(wallet.key_file, PASSWORD);
    if (!signer) return state.SkipWithError("decrypt failed");
    const base::json::Value body = {{"address", base::to_hex_prefixed(signer->address())}};
    for (auto _ : state) {
        const auto reply = api.post("/v1/auth/challenge", std::nullopt, body);
        if (!reply) return state.SkipWithError("challenge failed");
        auto challenge = zarvo_local_signer::restricted::Challenge::from_json(reply->text());
        if (!challenge) return state.SkipWithError("challenge unreadable");
        const std::int64_t now =
            zarvo_wallet_core::SystemClock::wall_ms_at(std::chrono::system_clock::now());
        auto signature = signer->sign_siwe(*challenge, now);
        if (!signature) return state.SkipWithError("signing failed");
        const std::string verify = zarvo_wallet_core::compact(
            zarvo_wallet_core::wire::to_json(zarvo_wallet_core::wire::VerifyBody{
                challenge->challenge_id, challenge->message, *signature}));
        const auto session = api.request(base::https::Method::post, "/v1/auth/verify", std::nullopt,
                                         base::Secret(verify));
        if (!session) return state.SkipWithError("verify failed");
    }
}
BENCHMARK(BM_Floor_SignInExchange)->Unit(benchmark::kMillisecond);

}  // namespace
