// The road a user takes, end to end through the command bridge with the page's JSON arguments,
// against the local backend (which checks every signature with ethers): create, export, lock,
// import into a fresh directory, unlock, sign in, refresh, prepare, confirm, refresh until
// confirmed, open the explorer. A lock in the middle of a transfer. And a process killed right
// after a confirm.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/https.hpp"
#include "base/process.hpp"
#include "command_fixture.hpp"
#include "desktop/api.hpp"
#include "desktop/bridge.hpp"
#include "zarvo_testing/local_backend.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using base::https::Method;
using base::json::Value;
using fakes::Answer;
using zarvo_testing::LocalBackend;
namespace fs = std::filesystem;

constexpr std::string_view PASSWORD_ARGUMENT = R"({"password":"road to the wallet, twice"})";
constexpr std::string_view ACCESS_CODE = "00112233445566778899aabbccddeeff";
constexpr std::string_view TRANSFER =
    R"({"input":{"kind":"private","recipient":"0x1111111111111111111111111111111111111111","amount":"1.5"}})";

class RoadTest : public zarvo_testing::LocalBackendTest<CommandTest> {
  protected:
    void SetUp() override {
        LocalBackendTest::SetUp();
        if (HasFatalFailure()) return;
        // Drafts assemble at the first poll, so the real pause never runs.
        control("/control/settings", {{"draftPolls", 0}});
        control("/control/access-codes", {{"codes", Value::array()}});
        control("/control/log/clear", Value::object());
        // The backend dates its challenges by the real clock, and the core checks them by its own.
        m_clock->wall =
            zarvo_wallet_core::SystemClock::wall_ms_at(std::chrono::system_clock::now());
        auto api = Api::create({backend()->origin(), LocalBackend::ca_pem(), {10s, 30s}});
        ASSERT_TRUE(api) << api.error();
        m_api = std::make_shared<Api>(std::move(*api));
    }

    void TearDown() override {
        if (backend() && backend()->ok()) {
            control("/control/access-codes", {{"codes", Value::array()}});
        }
        CommandTest::TearDown();
    }

    static void control(std::string_view path, const Value& body) {
        EXPECT_TRUE(backend()->control(Method::post, path, body).is_object()) << path;
    }

    /// Invokes a command as the page does, runs the tasks it leaves (unless told not to) and
    /// returns its answer.
    Answer call(const App& app, std::string_view name, std::string_view arguments = "{}",
                bool run_tasks = true) {
        auto [responder, slot] = m_answers.responder();
        EXPECT_TRUE(invoke(app, name, arguments, std::move(responder))) << name;
        if (run_tasks) m_tasks->run_all();
        return m_answers.at(slot);
    }

    /// The resolved answer of a call, parsed; a rejection fails the test.
    Value resolved(const App& app, std::string_view name, std::string_view arguments = "{}") {
        const Answer answer = call(app, name, arguments);
        EXPECT_EQ(answer.kind, Answer::Kind::Resolved) << name << ": " << answer.json;
        return Value::parse(answer.json, nullptr, false);
    }

    /// Like `resolved`, with the dialog the command opens answered with `path`.
    Value through_dialog(const App& app, std::string_view name, std::string_view arguments,
                         const fs::path& path, bool save) {
        auto dialog = std::async(std::launch::async, [&] {
            EXPECT_EQ(m_platform->wait_for_dialog().save, save);
            m_platform->answer_dialog(DialogAnswer(path));
        });
        Value out = resolved(app, name, arguments);
        dialog.get();
        return out;
    }

    /// A new wallet made by "wallet_create" in store `name`, exported by "wallet_export" to
    /// `exported` and funded at the backend.
    App created(const std::string& name, const fs::path& exported) {
        make_host(core_in(name, Wallet::None), m_api);
        const App app = inline_app();
        const Value view = resolved(app, "wallet_create", PASSWORD_ARGUMENT);
        EXPECT_TRUE(view["wallet"]["backupRequired"].get<bool>());
        m_address = view["wallet"]["address"].get<std::string>();
        const Value saved = through_dialog(app, "wallet_export", "{}", exported, true);
        EXPECT_FALSE(saved["wallet"]["backupRequired"].get<bool>());
        EXPECT_TRUE(fs::exists(exported));
        control("/control/fund",
                {{"address", m_address}, {"z", {"250000"}}, {"native", "5000000000000000000"}});
        return app;
    }

    /// The operation `id` of the wallet's view (either chain's list), or null.
    static Value operation(const Value& view, const std::string& id) {
        const Value& wallet = view["wallet"];
        for (const Value* list : {&wallet["operations"], &wallet["zarvo"]["operations"]}) {
            for (const Value& entry : *list) {
                if (entry["operationId"] == id) return entry;
            }
        }
        return nullptr;
    }

    /// Requests whose path ends with `suffix`.
    static std::size_t requests_ending(std::string_view suffix) {
        std::size_t n = 0;
        for (const Value& r : backend()->requests()) {
            if (r["path"].get<std::string>().ends_with(suffix)) ++n;
        }
        return n;
    }

    std::shared_ptr<Api> m_api;
    std::string m_address;
    fakes::Answers m_answers;
    base::ToolTable m_tools;
};

TEST_F(RoadTest, FromCreateToTheExplorerThroughTheBridge) {
    const fs::path exported = store_dir("exports") / "Zarvo-wallet.json";
    {
        const App first = created("first", exported);
        EXPECT_TRUE(resolved(first, "wallet_lock")["wallet"]["locked"].get<bool>());
    }

    // A fresh data directory, a new core and host: the export goes in there.
    make_host(core_in("second", Wallet::None), m_api);
    App app = inline_app();
    const Value imported = through_dialog(app, "wallet_import", PASSWORD_ARGUMENT, exported, false);
    EXPECT_EQ(imported["wallet"]["address"], m_address);
    EXPECT_FALSE(resolved(app, "wallet_unlock", PASSWORD_ARGUMENT)["wallet"]["locked"].get<bool>());

    control("/control/access-codes", {{"codes", Value::array({std::string(ACCESS_CODE)})}});
    const Value signed_in =
        resolved(app, "wallet_login", R"({"accessCode":")" + std::string(ACCESS_CODE) + R"("})");
    EXPECT_TRUE(signed_in["wallet"]["authenticated"].get<bool>());
    EXPECT_EQ(resolved(app, "wallet_refresh")["syncError"], nullptr);

    const Value prepared = resolved(app, "wallet_prepare", TRANSFER);
    const std::string id = prepared["draft"]["draftId"].get<std::string>();
    EXPECT_EQ(prepared["draft"]["amountBaseUnits"], "15000");
    const Value confirmed = resolved(app, "wallet_confirm", R"({"draftId":")" + id + R"("})");
    EXPECT_NE(operation(confirmed, id), nullptr) << confirmed.dump();
    // The submit task ran, and the backend recovered both signatures of the authorization.
    EXPECT_EQ(requests_ending("/submit"), 1u);

    Value entry;
    for (int step = 0; step < 5 && (entry.is_null() || entry["status"] != "confirmed"); ++step) {
        control("/control/advance", Value::object());
        entry = operation(resolved(app, "wallet_refresh"), id);
    }
    ASSERT_TRUE(entry.is_object());
    ASSERT_EQ(entry["status"], "confirmed") << entry.dump();
    const std::string hash = entry["transactionHash"].get<std::string>();
    const std::string operation_id = entry["operationId"].get<std::string>();

    // The explorer through a fake browser that logs the address it is handed.
    const fs::path browser = store_dir("tools") / "open";
    zarvo_testing::plant_file(
        browser, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n",
        0755);
    m_tools = base::platform_tools();
    m_tools[static_cast<std::size_t>(base::Tool::browser)] = {browser, {"{0}"}};
    app.tools = &m_tools;
    EXPECT_EQ(resolved(app, "wallet_open_explorer", R"({"operationId":")" + operation_id + R"("})"),
              nullptr);
    EXPECT_EQ(zarvo_testing::file_text(browser.string() + ".args"),
              "https://explorer.zarvo.network/tx/" + hash + "\n");
}

TEST_F(RoadTest, ALockDuringADraftLeavesSendingOpenAfterTheNextSignIn) {
    const App app = created("store", store_dir("exports") / "Zarvo-wallet.json");
    resolved(app, "wallet_login", R"({"accessCode":null})");
    const std::string first =
        resolved(app, "wallet_prepare", TRANSFER)["draft"]["draftId"].get<std::string>();

    // The lock's logout reaches the backend first; the page's cancel that follows is refused.
    EXPECT_TRUE(resolved(app, "wallet_lock")["wallet"]["locked"].get<bool>());
    EXPECT_EQ(requests_ending("/v1/auth/logout"), 1u);
    EXPECT_EQ(call(app, "wallet_cancel_draft", R"({"draftId":")" + first + R"("})").kind,
              Answer::Kind::Rejected);

    resolved(app, "wallet_unlock", PASSWORD_ARGUMENT);
    resolved(app, "wallet_login", "{}");
    const Value prepared = resolved(app, "wallet_prepare", TRANSFER);
    const std::string again = prepared["draft"]["draftId"].get<std::string>();
    EXPECT_NE(again, first);
    EXPECT_NE(
        operation(resolved(app, "wallet_confirm", R"({"draftId":")" + again + R"("})"), again),
        nullptr);
    EXPECT_EQ(requests_ending("/submit"), 1u);
}

TEST_F(RoadTest, AConfirmKilledBeforeItsSubmitIsSettledByTheNextStartsRefresh) {
    std::string id;
    {
        const App app = created("store", store_dir("exports") / "Zarvo-wallet.json");
        resolved(app, "wallet_login", R"({"accessCode":null})");
        id = resolved(app, "wallet_prepare", TRANSFER)["draft"]["draftId"].get<std::string>();

        // The child confirms (the pending entry is written before the answer) and dies before
        // its submit task runs.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const Answer answer =
                call(app, "wallet_confirm", R"({"draftId":")" + id + R"("})", false);
            ::_exit(answer.kind == Answer::Kind::Resolved && m_tasks->held() == 1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // The old host (and its wallet lock) goes before the next start opens the store.
    make_host(core_in("scratch", Wallet::None));
    make_host(zarvo_testing::must(zarvo_wallet_core::WalletCore::open(store_dir("store"), m_clock)),
              m_api);
    const App app = inline_app();
    resolved(app, "wallet_unlock", PASSWORD_ARGUMENT);
    // The sign-in's refresh shows the entry, still pending: the backend does not know it yet.
    const Value signed_in = resolved(app, "wallet_login", "{}");
    const Value pending = operation(signed_in, id);
    ASSERT_TRUE(pending.is_object()) << signed_in.dump();
    EXPECT_NE(pending["status"], "failed");
    EXPECT_NE(pending["status"], "confirmed");
    EXPECT_EQ(requests_ending("/submit"), 0u);

    // Long past the authorization's expiry the backend, which never received it, cannot run it:
    // the refresh releases the entry. The user stays active meanwhile, so the idle lock does not
    // come first.
    for (int step = 0; step < 4; ++step) {
        m_clock->wall += 4 * 60 * 1000;
        EXPECT_EQ(resolved(app, "wallet_activity"), nullptr);
    }
    const Value settled = operation(resolved(app, "wallet_refresh"), id);
    ASSERT_TRUE(settled.is_object());
    EXPECT_EQ(settled["status"], "failed") << settled.dump();
    EXPECT_EQ(requests_ending("/submit"), 0u);
}

}  // namespace
}  // namespace desktop
