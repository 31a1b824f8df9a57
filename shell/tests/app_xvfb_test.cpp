// The application on a real display: setup failures, the window built once, quit from another
// thread, what handles do once the loop is over, and the web view settings.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core.hpp"
#include "shell/app.hpp"
#include "zarvo_testing/files.hpp"

// GTK and WebKit keep caches until the process ends; leak reports here would be about them.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace {

/// One Xvfb for the whole program, on a display it picks itself.
class XvfbEnvironment : public ::testing::Environment {
  public:
    // Starts Xvfb with -displayfd so it picks a free display and writes its number and a newline
    // to the pipe; the parent reads that and exports it as DISPLAY.
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        m_pid = ::fork();
        ASSERT_GE(m_pid, 0);
        // In the child: keep only the write end for Xvfb, and exit with 127 if exec fails.
        if (m_pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has already closed its write end, so read returns end-of-file if Xvfb dies
        // without writing, leaving display empty.
        std::string display;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') display += c;
        ::close(fds[0]);
        // An empty display means Xvfb never reported one, and every test here would fail without
        // it.
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        // Nothing to stop when fork failed or SetUp never ran.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }

  private:
    pid_t m_pid = -1;
};

// Registered during static initialization, so the display is up before the first test runs.
const auto* const XVFB = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class AppTest : public zarvo_testing::TempDirTest {
  protected:
    // Every test starts from this window record; on_window_destroyed appends each label to
    // m_destroyed, so a test can tell whether, and how often, the window went away.
    shell::AppConfig config() {
        shell::AppConfig c;
        c.package = {"Zarvo shell test", "0.3.0"};
        c.window = {
            .label = "main", .url = "index.html", .title = "t", .width = 400, .height = 300};
        c.on_window_destroyed = [this](std::string_view label) { m_destroyed.emplace_back(label); };
        return c;
    }
    shell::WindowOptions window() {
        // The guard lets every URL through, and web data goes under the test's temporary
        // directory.
        return {.guard = [](std::string_view) { return true; }, .website_data_dir = m_dir / "web"};
    }

    std::vector<std::string> m_destroyed;
};

// Setup runs exactly once, its error comes back from run unchanged, and with no window built
// nothing is reported destroyed.
TEST_F(AppTest, ASetupErrorEndsRunWithThatErrorAndNoLoop) {
    int calls = 0;
    auto c = config();
    c.setup = [&](shell::App&) -> base::Status {
        ++calls;
        return std::unexpected(base::Code{"APP_DATA_MUST_BE_ABSOLUTE"});
    };
    shell::App app(std::move(c));
    const auto status = app.run(0, nullptr);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), "APP_DATA_MUST_BE_ABSOLUTE");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(m_destroyed.empty());
}

TEST_F(AppTest, ASetupThatBuildsNoWindowFails) {
    auto c = config();
    c.setup = [](shell::App&) -> base::Status { return {}; };
    shell::App app(std::move(c));
    // Setup that succeeds without calling build_window makes run fail with WINDOW_NOT_BUILT.
    EXPECT_EQ(app.run(0, nullptr).error(), "WINDOW_NOT_BUILT");
}

TEST_F(AppTest, TheWindowIsBuiltOnceInAnOwnerOnlyDataDirectory) {
    // Refused before anything is made: a relative path, a link to a directory (which keeps its
    // modes), a path WebKit would swap for another. A directory left open by an earlier version
    // is closed.
    zarvo_testing::plant_dir(m_dir / "elsewhere", 0755);
    zarvo_testing::plant_link(m_dir / "elsewhere", m_dir / "link");
    zarvo_testing::plant_dir(m_dir / "web", 0755);
    struct Case {
        std::filesystem::path dir;
        std::string result;
    };
    // Tried in order in one setup: the three bad paths are refused, the fourth builds the window,
    // and the fifth fails because a window already exists.
    const Case cases[] = {
        {"relative/web", "WEBSITE_DATA_DIR_UNAVAILABLE"},
        {m_dir / "link", "WEBSITE_DATA_DIR_UNAVAILABLE"},
        {m_dir / "web\xff", "WEBSITE_DATA_DIR_UNAVAILABLE"},
        {m_dir / "web", "ok"},
        {m_dir / "web", "WINDOW_EXISTS"},
    };
    std::vector<std::string> results;
    auto c = config();
    c.setup = [&](shell::App& app) -> base::Status {
        for (const Case& each : cases) {
            auto options = window();
            options.website_data_dir = each.dir;
            const auto status = app.build_window(std::move(options));
            results.emplace_back(status ? "ok" : status.error());
        }
        // Quitting from setup lets run return once the window is built.
        app.handle().quit();
        return {};
    };
    shell::App app(std::move(c));
    EXPECT_TRUE(app.run(0, nullptr).has_value());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].dir);
        EXPECT_EQ(results.at(i), cases[i].result);
    }
    // The refused paths leave nothing on disk, the link's target keeps 0755, and the accepted
    // directory, planted as 0755, is narrowed to 0700.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "relative"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "web\xff"));
    EXPECT_EQ(zarvo_testing::mode_of(m_dir / "elsewhere"), 0755u);
    EXPECT_EQ(zarvo_testing::mode_of(m_dir / "web"), 0700u);
    // Exactly one window was built, so exactly one destroy is reported.
    EXPECT_EQ(m_destroyed, std::vector<std::string>{"main"});
}

TEST_F(AppTest, QuitFromAnotherThreadClosesAnOpenDialogAndEndsTheLoop) {
    std::thread worker;
    // Starts as a value, so the assertion below proves wait replaced it with an error.
    base::Result<shell::FileChoice> answer = shell::FileChoice{};
    auto c = config();
    c.setup = [&](shell::App& app) -> base::Status {
        if (auto status = app.build_window(window()); !status) return status;
        // The handle is copied into the thread, which posts the dialog and then the quit while run
        // is still looping.
        worker = std::thread([&, h = app.handle()] {
            // Queued in this order, so the dialog is up when the loop is told to end.
            auto pending = h.save_file({.title = "t",
                                        .filter_name = "Копия кошелька",
                                        .extensions = {"json"},
                                        .default_name = "Zarvo-wallet.json"});
            h.quit();
            answer = pending.wait();
        });
        return {};
    };
    shell::App app(std::move(c));
    const shell::Handle handle = app.handle();
    // run returns only after the quit, so the join below waits just for the worker's wait to end.
    EXPECT_TRUE(app.run(0, nullptr).has_value());
    worker.join();
    ASSERT_FALSE(answer.has_value());
    // The dialog was closed by the window's destruction before any answer, so its sender was
    // dropped and wait reports CHANNEL_CLOSED.
    EXPECT_EQ(answer.error(), "CHANNEL_CLOSED");
    EXPECT_EQ(m_destroyed, std::vector<std::string>{"main"});

    // Once the loop is over a handle harms nothing: emits vanish, dialogs answer closed.
    handle.emit("wallet-state", "{}");
    // Quitting again after the loop has ended does nothing.
    handle.quit();
    // With no window, a new dialog request drops its sender at once, so its wait returns
    // CHANNEL_CLOSED.
    EXPECT_EQ(handle.open_file({.title = "t"}).wait().error(), "CHANNEL_CLOSED");
}

// Reports whether a feature is enabled, looking it up by identifier; an identifier this WebKit
// lacks fails the check and yields false.
bool enabled(WebKitSettings* settings, const std::string& id) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool on = false;
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (id == webkit_feature_get_identifier(feature)) {
            found = true;
            on = webkit_settings_get_feature_enabled(settings, feature);
        }
    }
    webkit_feature_list_unref(features);
    EXPECT_TRUE(found) << id << " is not a feature of this WebKit";
    return on;
}

// The four link features that open connections ahead of a navigation are all switched off.
TEST(Navigation, NoFeatureOpensAConnectionBeforeANavigationIsAllowed) {
    WebKitSettings* settings = webkit_settings_new();
    const std::string ids[] = {"LinkPreconnect", "LinkDNSPrefetch", "LinkPreconnectEarlyHints",
                               "LinkPrefetch"};
    shell::detail::disable_speculative_connections(settings);
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(enabled(settings, id));
    }
    EXPECT_TRUE(enabled(settings, "LinkPreload"));  // loads from the own origin stay as they are
    g_object_unref(settings);
}

// Each media, storage and fullscreen property named here reads back false after the call.
TEST(ViewSettings, WhatThePageNeverUsesIsOff) {
    WebKitSettings* settings = webkit_settings_new();
    shell::detail::turn_off_unused_features(settings);
    const char* properties[] = {"enable-webgl",         "enable-webaudio",   "enable-mediasource",
                                "enable-media-stream",  "enable-page-cache", "enable-fullscreen",
                                "enable-html5-database"};
    for (const char* property : properties) {
        SCOPED_TRACE(property);
        gboolean on = TRUE;
        g_object_get(settings, property, &on, nullptr);
        EXPECT_FALSE(on);
    }
    // The theme is kept in local storage.
    EXPECT_TRUE(webkit_settings_get_enable_html5_local_storage(settings));
    g_object_unref(settings);
}

TEST(ViewSettings, WebKitsContextMenuIsNeverShown) {
    // The view needs GTK; gtk_init_check fails the assertion instead of aborting when no display
    // can be reached.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // Sinking the floating reference makes this code the owner, so the unref at the end frees the
    // view.
    auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    shell::detail::refuse_context_menu(view);
    WebKitContextMenu* menu = webkit_context_menu_new();
    gboolean handled = FALSE;
    // The handler's return value lands in handled; TRUE means WebKit's menu would not be shown.
    g_signal_emit_by_name(view, "context-menu", menu, nullptr, nullptr, &handled);
    EXPECT_TRUE(handled);
    g_object_unref(menu);
    g_object_unref(view);
}

}  // namespace
