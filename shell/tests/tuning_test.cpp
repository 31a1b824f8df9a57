// The tuning of the wallet's web processes stays inside the wallet: a tool it starts gets the
// environment the wallet was started with, less the launch's start-up token.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

/// What the probe wrote on its output, run with this process's environment less the display, the
/// tuning and a launch's start-up token, plus `added`.
std::string run_probe(const std::vector<std::string>& added, std::vector<std::string>& given) {
    given.clear();
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const bool dropped =
            entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
            entry.starts_with("WEBKIT_DISABLE_COMPOSITING_MODE=") || entry.starts_with("Malloc=") ||
            entry.starts_with("DESKTOP_STARTUP_ID=") || entry.starts_with("XDG_ACTIVATION_TOKEN=");
        if (!dropped) given.emplace_back(entry);
    }
    given.insert(given.end(), added.begin(), added.end());
    std::vector<char*> envp;
    for (auto& entry : given) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = TUNING_PROBE;
    char* const argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; spawned == 0 && (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    EXPECT_EQ(spawned, 0);
    int status = -1;
    if (spawned == 0) ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return text;
}

TEST(Tuning, AToolGetsTheEnvironmentTheUserStartedTheWalletWith) {
    struct Case {
        const char* why;
        std::vector<std::string> user;  // what the user set of the variables
        std::string in_wallet;          // what the wallet runs with of the tuning
        std::size_t withheld = 0;       // the last entries of `user` that the tool does not get
    };
    const Case cases[] = {
        {"neither set", {}, "1 1"},
        {"both set", {"WEBKIT_DISABLE_COMPOSITING_MODE=0", "Malloc=0"}, "0 0"},
        {"one set", {"Malloc="}, "1 "},
        // The launch's token, used up by the wallet's window, would make the browser's window or
        // the restarted wallet present a stale one; a name that only begins like it passes.
        {"a start-up token",
         {"DESKTOP_STARTUP_ID_NOTE=kept", "DESKTOP_STARTUP_ID=zarvo-1_TIME42",
          "XDG_ACTIVATION_TOKEN=42"},
         "1 1",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> given;
        const std::string out = run_probe(c.user, given);
        std::string expected = c.in_wallet + "\n";
        for (std::size_t i = 0; i + c.withheld < given.size(); ++i) expected += given[i] + '\0';
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
