/*
 * Exercises the desktop start-up path against fakes: the navigation guard's URL rule, what the
 * window-destroyed hook and the state ticker do to a host, the setup hook's build order and
 * failures, and the exit codes of run. SetupTest hands setup a recording platform whose data
 * directory comes from the ZARVO_APP_DATA variable. It also hands over parts that append each
 * step's name to m_steps and return null clients, so a test reads the order of construction from
 * one string. Tasks go to a manual executor, so tickers stay held unrun until dropped. RunTest
 * replaces the event loop with ScriptedShell, whose script returns the loop's error text, and
 * checks exit codes through death tests.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/startup.hpp"
#include "host_fixture.hpp"
#include "recording_platform.hpp"
#include "wallet-core/wallet_core.hpp"
#include "zarvo_testing/files.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using zarvo_wallet_core::WalletCore;

// Only the exact lowercase scheme and host pass; a host with a suffix, a userinfo form, uppercase
// letters and a missing "//" must each be refused.
TEST(NavigationGuardTest, AllowsOnlyTheAssetSchemeOnLocalhost) {
    struct Case {
        std::string_view url;
        bool allowed;
    };
    const Case cases[] = {
        {"zarvo://localhost/index.html", true},
        {"zarvo://localhost", true},
        // Port, path, query and fragment are not examined.
        {"zarvo://localhost:8080/a/b?c=d#e", true},
        {"zarvo://localhost?x", true},
        {"zarvo://localhost.example.com/", false},
        {"zarvo://localhostx/", false},
        {"zarvo://example.com/localhost", false},
        {"zarvo://example.com?@localhost", false},
        {"zarvo://localhost@example.com/", false},
        {"zarvo://LOCALHOST/", false},
        {"ZARVO://localhost/", false},
        {"zarvo:localhost/index.html", false},
        {"zarvo:///index.html", false},
        {"zarvos://localhost/", false},
        {"https://localhost/", false},
        {"http://127.0.0.1/", false},
        {"about:blank", false},
        {"", false},
    };
    // All cases share one assertion, so the trace labels a failure with the URL that caused it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url));
        EXPECT_EQ(allow_navigation(c.url), c.allowed);
    }
}

// Destroying the window raises the epoch from 0 to 1 and locks the core, but emits no event and
// leaves the view's revision at 1.
TEST_F(HostTest, WindowDestroyedRaisesTheEpochAndLocksWithoutAView) {
    Host& host = signed_in_host();
    on_window_destroyed(host);
    EXPECT_EQ(host.epoch(), 1u);
    EXPECT_FALSE(with_core([](WalletCore& core) { return Probe::unlocked(core); }));
    EXPECT_TRUE(m_platform->events().empty());
    EXPECT_EQ(host.view()->revision, 1u);

    // The epoch counts each destruction: a second call after poison() takes it from 1 to 2.
    poison();
    on_window_destroyed(host);
    EXPECT_EQ(host.epoch(), 2u);
}

// The pause callback returns true three times and false on the fourth call, so the ticker emits
// three "wallet-state" events whose payloads begin with revisions 1, 2 and 3.
TEST_F(HostTest, StateTickerEmitsAFreshViewAfterEveryPause) {
    locked_host();
    int pauses = 0;
    state_ticker(app(), [&] { return ++pauses <= 3; });
    const auto events = m_platform->events();
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].name, "wallet-state");
        EXPECT_TRUE(events[i].payload.starts_with(R"({"revision":)" + std::to_string(i + 1) + ","));
    }
    // After poison() the ticker pauses three more times but adds no event, so the count stays at
    // three.
    poison();
    pauses = 0;
    state_ticker(app(), [&] { return ++pauses <= 3; });
    EXPECT_EQ(m_platform->events().size(), 3u);
}

/// The setup hook over a recording platform whose release directory is given by a variable.
class SetupTest : public zarvo_testing::TempDirTest {
  protected:
    // Held tickers are discarded unrun before the temporary directory goes.
    void TearDown() override {
        m_tasks->drop_all();
        TempDirTest::TearDown();
    }

    fs::path data() const { return m_dir / "data"; }

    std::shared_ptr<fakes::RecordingPlatform> platform(std::string dir) {
        auto made = std::make_shared<fakes::RecordingPlatform>();
        made->variables = {{"ZARVO_APP_DATA", std::move(dir)}};
        return made;
    }

    /// Parts whose backend client is none and whose steps note when they ran.
    SetupParts parts() {
        SetupParts made;
        // This part runs after the core has opened the data directory, so a second open here fails
        // with APP_DATA_BUSY; m_busy_at_api records that the lock is already held at this step.
        made.make_api = [this]() -> base::Result<std::shared_ptr<Api>> {
            m_steps += "api ";
            // The core holds the directory by now.
            const auto again = WalletCore::open(data());
            m_busy_at_api = !again && again.error() == "APP_DATA_BUSY";
            if (m_api_fails) return std::unexpected(base::Code{"HTTP_INIT_FAILED"});
            return nullptr;
        };
        // The step name shows whether the app passed to the updater part already carries a host.
        made.make_updater = [this](const App& app) -> base::Result<std::shared_ptr<UpdaterHost>> {
            m_steps += app.host ? "updater " : "updater-without-host ";
            return nullptr;
        };
        made.auto_refresh = [this](App) { m_steps += "refresh "; };
        // The same executor serves as tasks and pool, so held() counts every task setup leaves on
        // either.
        made.tasks = m_tasks;
        made.pool = m_tasks;
        return made;
    }

    std::shared_ptr<ManualExecutor> m_tasks = std::make_shared<ManualExecutor>();
    std::string m_steps;
    bool m_busy_at_api = false;
    bool m_api_fails = false;
};

// A successful setup builds the client, then the updater with a host. It also builds one window
// whose guard admits the asset URL and refuses an https one, and starts the host at epoch 0,
// admission 0 and revision 1.
TEST_F(SetupTest, BuildsInOrderAndStartsBothTickers) {
    auto shell = platform(data().string());
    const auto app = setup(shell, parts());
    ASSERT_TRUE(app) << app.error();
    EXPECT_EQ(m_steps, "api updater ");
    EXPECT_TRUE(m_busy_at_api);
    EXPECT_EQ(shell->windows_built(), 1u);
    const auto guard = shell->navigation_guard();
    ASSERT_TRUE(guard);
    EXPECT_TRUE(guard("zarvo://localhost/index.html"));
    EXPECT_FALSE(guard("https://example.com/"));
    EXPECT_EQ(app->host->epoch(), 0u);
    EXPECT_EQ(app->host->admission()->load(), 0u);
    EXPECT_EQ(app->host->view()->revision, 1u);

    // The state ticker and the auto-refresh ticker, held unrun: the state ticker sleeps for ever.
    EXPECT_EQ(m_tasks->held(), 2u);
    // Dropping the two held tasks never runs them, so no event is emitted.
    m_tasks->drop_all();
    EXPECT_TRUE(shell->events().empty());
}

// Each iteration's app goes out of scope before the next setup, which releases the data directory
// for it.
TEST_F(SetupTest, TheCoreLeavesThePrivateTokenModeOnlyWhenThePartsSaySo) {
    for (const bool mode : {true, false}) {
        SCOPED_TRACE(mode);
        SetupParts made = parts();
        made.private_token_mode = mode;
        const auto app = setup(platform(data().string()), std::move(made));
        ASSERT_TRUE(app) << app.error();
        const auto view = app->host->view();
        ASSERT_TRUE(view) << view.error();
        EXPECT_EQ(view->wallet.zarvo.enabled, mode);
        m_tasks->drop_all();
    }
}

// The step string shows how far setup got. A bad directory stops it before any part runs, a
// failing client stops it after "api ", and a failing window stops it after the updater. In every
// case no task stays held and the directory opens again.
TEST_F(SetupTest, FailuresStopTheHookAndReleaseTheDirectory) {
    struct Case {
        std::string_view name;
        std::string dir;
        bool api_fails;
        base::Status window;
        std::string_view code;
        std::string_view steps;
    };
    // An empty directory counts as not absolute, just as "data" does.
    const Case cases[] = {
        {"relative directory", "data", false, {}, "APP_DATA_MUST_BE_ABSOLUTE", ""},
        {"empty directory", "", false, {}, "APP_DATA_MUST_BE_ABSOLUTE", ""},
        {"no backend client", data().string(), true, {}, "HTTP_INIT_FAILED", "api "},
        {"no window", data().string(), false, std::unexpected(base::Code{"WINDOW_FAILED"}),
         "WINDOW_FAILED", "api updater "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_steps.clear();
        m_api_fails = c.api_fails;
        auto shell = platform(c.dir);
        shell->window_result = c.window;
        const auto app = setup(shell, parts());
        ASSERT_FALSE(app);
        EXPECT_EQ(app.error(), c.code);
        EXPECT_EQ(m_steps, c.steps);
        EXPECT_EQ(m_tasks->held(), 0u);
        // Nothing holds the directory afterwards.
        EXPECT_TRUE(WalletCore::open(data()));
    }
}

// While the first app holds the directory, a second setup fails with APP_DATA_BUSY before calling
// any part.
TEST_F(SetupTest, ASecondInstanceOnTheSameDirectoryIsBusy) {
    const auto first = setup(platform(data().string()), parts());
    ASSERT_TRUE(first) << first.error();
    m_steps.clear();
    const auto second = setup(platform(data().string()), parts());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "APP_DATA_BUSY");
    EXPECT_EQ(m_steps, "");
}

/// A shell that runs a script against the hooks instead of an event loop. The script's text
/// is the shell's error (nothing: the loop ended normally).
class ScriptedShell final : public Shell {
  public:
    using Script = std::function<std::optional<std::string>(ShellHooks&)>;

    // With prepare_throws set, prepare throws and stands for a configuration that cannot be built.
    ScriptedShell(bool prepare_throws, Script script)
        : m_prepare_throws(prepare_throws), m_script(std::move(script)) {}

    void prepare() override {
        if (m_prepare_throws) throw std::runtime_error("configuration");
    }

    std::optional<std::string> run(ShellHooks hooks) override { return m_script(hooks); }

  private:
    bool m_prepare_throws;
    Script m_script;
};

class RunTest : public SetupTest {
  protected:
    void SetUp() override {
        SetupTest::SetUp();
        // The threadsafe style runs each death test in a freshly started copy of the test binary
        // instead of forking the current process.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

    /// A script that gives the hooks the platform for `dir` and reports a setup error as the
    /// shell does.
    ScriptedShell::Script setup_then(std::string dir,
                                     std::function<std::optional<std::string>(ShellHooks&)> then) {
        // dir and then are captured by value because the script is called after this function
        // returns; a failed setup's code becomes the shell's error text.
        return [this, dir, then](ShellHooks& hooks) -> std::optional<std::string> {
            const auto set_up = hooks.setup(platform(dir));
            if (!set_up) return std::string(set_up.error());
            return then(hooks);
        };
    }
};

// run puts "Zarvo desktop could not start: " before the setup code and exits with 101; gtest
// matches the message as a regex against stderr.
TEST_F(RunTest, ASetupFailureEndsTheProcessWith101) {
    struct Case {
        std::string dir;
        /// The backend client cannot be built, as when libcurl's global set-up failed.
        bool api_fails;
        const char* message;
    };
    const Case cases[] = {
        {"relative", false, "Zarvo desktop could not start: APP_DATA_MUST_BE_ABSOLUTE"},
        {data().string(), true, "Zarvo desktop could not start: HTTP_INIT_FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        m_api_fails = c.api_fails;
        ScriptedShell shell(false, setup_then(c.dir, [](ShellHooks&) { return std::nullopt; }));
        EXPECT_EXIT(run(shell, parts()), ::testing::ExitedWithCode(101), c.message);
    }
}

// An exception thrown from prepare also ends the process with 101 and this message.
TEST_F(RunTest, AFailedConfigurationEndsTheProcessWith101) {
    ScriptedShell shell(true, [](ShellHooks&) { return std::nullopt; });
    EXPECT_EXIT(run(shell, parts()), ::testing::ExitedWithCode(101),
                "building the generated configuration panicked during creation");
}

// From inside the loop, the script checks that SIGPIPE is ignored and that "wallet_state" resolves
// with a view. It also checks that the near-miss name "wallet_statf" is not handled, then destroys
// the window. Any failed check returns an error text, so the exit would not be 0.
TEST_F(RunTest, TheHooksServeTheAppAndTheProcessEndsWith0AfterTheLoop) {
    const auto script = [](ShellHooks& hooks) -> std::optional<std::string> {
        // A null new action makes sigaction only read the current disposition into action.
        struct sigaction action {};
        if (sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) {
            return "SIGPIPE is not ignored";
        }
        fakes::Answers answers;
        auto [responder, slot] = answers.responder();
        if (!hooks.invoke("wallet_state", "{}", std::move(responder))) return "not handled";
        if (answers.at(slot).kind != fakes::Answer::Kind::Resolved) return "no view";
        auto [unknown, ignored] = answers.responder();
        if (hooks.invoke("wallet_statf", "{}", std::move(unknown))) return "near miss handled";
        hooks.window_destroyed();
        return std::nullopt;
    };
    ScriptedShell shell(false, setup_then(data().string(), script));
    EXPECT_EXIT(run(shell, parts()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace desktop
