// The transfer commands through the command bridge against the local backend on loopback, beside
// their floors:
// - "wallet_prepare" with a backend that assembles at once, beside the two backend exchanges it
//   cannot avoid made directly with the backend client (BM_Floor_PrepareExchanges);
// - "wallet_confirm" (its answer; the submission runs later on a task), beside the wallet core's
//   confirmation alone (BM_ConfirmCore: the intent check, two signatures and the pending file)
//   and two raw signatures (twice BM_Floor_SecpSign of signer_bench.cpp, same run). The answer
//   should stay within 2 ms of the signatures.
// Everything that readies or settles a transfer (a fresh draft, the submission, the backend's
// settling and the wallet's refresh of it) runs with the timer paused.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend_steps.hpp"
#include "base/https.hpp"
#include "desktop/api.hpp"
#include "desktop/bridge.hpp"
#include "desktop/executor.hpp"
#include "desktop/host.hpp"
#include "recording_platform.hpp"
#include "updater/admission.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"
#include "zarvo_testing/local_backend.hpp"

namespace {

using namespace std::chrono_literals;
using base::https::Method;
using base::json::Value;
using zarvo_wallet_core::WalletCore;

constexpr std::string_view PASSWORD = "benchmark password";
constexpr std::string_view PAYEE = "0x1111111111111111111111111111111111111111";
/// The transfer: 0.0001 Z out of one coin of 100,000 Z.
constexpr std::string_view AMOUNT = "0.0001";
constexpr std::string_view AMOUNT_BASE_UNITS = "1";
constexpr std::string_view FUNDS = "1000000000";

/// A signed-in wallet in a temporary directory, its host and the local backend, made once.
/// Every call of the bridge runs on the calling thread.
class Bench {
  public:
    static Bench& get() {
        static Bench bench;
        return bench;
    }

    /// Why the setting-up failed; empty when it did not.
    std::string failure;

    /// "wallet_prepare" through the bridge, its task run here; the draft id or empty.
    std::string prepare() {
        const Value input = {
            {"input", {{"kind", "private"}, {"recipient", PAYEE}, {"amount", AMOUNT}}}};
        const auto answer = call("wallet_prepare", input);
        if (answer.kind != desktop::fakes::Answer::Kind::Resolved) return {};
        return Value::parse(answer.json)["draft"]["draftId"];
    }

    /// "wallet_confirm" through the bridge: true when it answered a view.
    bool confirm(const std::string& draft_id) {
        return call("wallet_confirm", {{"draftId", draft_id}}).kind ==
               desktop::fakes::Answer::Kind::Resolved;
    }

    /// "wallet_cancel_draft" through the bridge.
    bool cancel(const std::string& draft_id) {
        return call("wallet_cancel_draft", {{"draftId", draft_id}}).kind ==
               desktop::fakes::Answer::Kind::Resolved;
    }

    /// Runs the submit task, lets the backend settle the transfer and refreshes the wallet's
    /// private-token state, so that the next transfer may begin.
    bool settle(bool run_task = true) {
        if (run_task && !m_tasks->run_one()) return false;
        for (int step = 0; step < 2; ++step) {
            if (!m_backend->control(Method::post, "/control/advance").is_object()) return false;
        }
        return refresh();
    }

    /// The session's bearer token.
    std::string token() {
        auto held = m_app.host->guard();
        return std::string((*held)->core.zarvo_request()->token.text());
    }

    desktop::Host& host() { return *m_app.host; }
    const desktop::Api& api() const { return *m_api; }

  private:
    Bench() {
        if (!base::https::global_init()) {
            failure = "HTTPS setup failed";
            return;
        }
        m_backend.emplace(std::vector<std::string>{"--step-ms", "0", "--draft-polls", "0"});
        if (!m_backend->ok()) {
            failure = "the local backend did not start";
            return;
        }
        auto api = desktop::Api::create(
            {m_backend->origin(), zarvo_testing::LocalBackend::ca_pem(), {10s, 30s}});
        if (!api) {
            failure = api.error();
            return;
        }
        m_api = std::make_shared<desktop::Api>(std::move(*api));
        std::string pattern = "/tmp/zarvo_bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            failure = "no temporary directory";
            return;
        }
        m_dir = pattern;
        auto core = WalletCore::open(m_dir / "store");
        if (!core) {
            failure = core.error();
            return;
        }
        failure = ready(*core);
        if (!failure.empty()) return;
        m_app = desktop::App{
            std::make_shared<desktop::fakes::RecordingPlatform>(),
            std::make_shared<desktop::Host>(m_api, updater::Admission::make(), std::move(*core)),
            nullptr, m_tasks, m_tasks};
    }

    ~Bench() {
        m_app = desktop::App{};
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    /// Creates the key, saves its backup, funds it, signs in and takes the first private-token
    /// state; the failure's text, or empty.
    std::string ready(WalletCore& core) {
        const auto address = core.create(base::Secret(PASSWORD));
        if (!address) return std::string(address.error());
        if (const auto saved = core.export_backup(m_dir / "backup.json"); !saved) {
            return std::string(saved.error());
        }
        m_backend->control(Method::post, "/control/fund", {{"address", *address}, {"z", {FUNDS}}});
        if (const auto signed_in = desktop::backend_steps::sign_in(core, *m_api); !signed_in) {
            return std::string(signed_in.error());
        }
        const auto accepted = desktop::backend_steps::accept_zarvo_state(core, *m_api);
        return accepted ? "" : std::string(accepted.error());
    }

    /// The private-token refresh, done by hand.
    bool refresh() {
        auto held = m_app.host->guard();
        return held && desktop::backend_steps::accept_zarvo_state((*held)->core, *m_api);
    }

    desktop::fakes::Answer call(std::string_view name, const Value& arguments) {
        auto [responder, slot] = m_answers.responder();
        if (!desktop::invoke(m_app, name, arguments.dump(), std::move(responder))) return {};
        while (m_answers.at(slot).kind == desktop::fakes::Answer::Kind::None) {
            if (!m_tasks->run_one()) break;
        }
        return m_answers.at(slot);
    }

    std::optional<zarvo_testing::LocalBackend> m_backend;
    std::shared_ptr<desktop::Api> m_api;
    std::filesystem::path m_dir;
    std::shared_ptr<desktop::ManualExecutor> m_tasks = std::make_shared<desktop::ManualExecutor>();
    desktop::App m_app;
    desktop::fakes::Answers m_answers;
};

void BM_Prepare(benchmark::State& state) {
    Bench& bench = Bench::get();
    if (!bench.failure.empty()) return state.SkipWithError(bench.failure.c_str());
    for (auto _ : state) {
        const std::string id = bench.prepare();
        state.PauseTiming();
        if (id.empty() || !bench.cancel(id)) state.SkipWithError("prepare or cancel failed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Floor_PrepareExchanges(benchmark::State& state) {
    Bench& bench = Bench::get();
    if (!bench.failure.empty()) return state.SkipWithError(bench.failure.c_str());
    const std::string token = bench.token();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = zarvo_wallet_core::id().value();
        const Value body = {
            {"operationId", id}, {"recipient", PAYEE}, {"amount", AMOUNT_BASE_UNITS}};
        state.ResumeTiming();
        const auto announced = bench.api().post("/v1/zarvo/prepare", token, body);
        const auto draft =
            bench.api().request(Method::get, "/v1/zarvo/drafts/" + id, token, std::nullopt);
        state.PauseTiming();
        const auto cancelled =
            bench.api().post("/v1/zarvo/drafts/" + id + "/cancel", token, Value::object());
        if (!announced || !draft || !cancelled) state.SkipWithError("an exchange failed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Floor_PrepareExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Confirm(benchmark::State& state) {
    Bench& bench = Bench::get();
    if (!bench.failure.empty()) return state.SkipWithError(bench.failure.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = bench.prepare();
        state.ResumeTiming();
        const bool answered = bench.confirm(id);
        state.PauseTiming();
        if (id.empty() || !answered || !bench.settle()) state.SkipWithError("confirm failed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Confirm)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ConfirmCore(benchmark::State& state) {
    Bench& bench = Bench::get();
    if (!bench.failure.empty()) return state.SkipWithError(bench.failure.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = bench.prepare();
        base::Result<zarvo_wallet_core::zarvo::ZarvoSubmit> submit =
            std::unexpected(base::Code{"NOT_PREPARED"});
        {
            auto held = bench.host().guard();
            state.ResumeTiming();
            submit = (*held)->core.confirm_zarvo(id);
            state.PauseTiming();
        }
        bool ok = submit.has_value();
        if (ok) {
            const auto posted = bench.api().request(
                Method::post, "/v1/zarvo/drafts/" + id + "/submit", submit->request.token.text(),
                base::Secret(submit->authorization.to_json().dump()));
            ok = posted && bench.settle(false);
        }
        if (!ok) state.SkipWithError("confirm failed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConfirmCore)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
