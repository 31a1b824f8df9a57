#include "base/process.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "zarvo_testing/files.hpp"

namespace {

/// The error pidfd_open fails with while not 0, as on a kernel or under a filter that refuses it.
std::atomic<int> pidfd_refusal = 0;
/// The calls of pidfd_open, refused or not.
std::atomic<int> pidfd_calls = 0;

}  // namespace

/// Stands in front of the C library's pidfd_open for the whole test program (the base library is
/// linked into it).
extern "C" int pidfd_open(pid_t pid, unsigned int flags) noexcept {
    static const auto real =
        reinterpret_cast<int (*)(pid_t, unsigned int)>(::dlsym(RTLD_NEXT, "pidfd_open"));
    ++pidfd_calls;
    if (const int refusal = pidfd_refusal.load()) {
        errno = refusal;
        return -1;
    }
    return real(pid, flags);
}

namespace {

using base::Stream;
using base::Streams;
using base::ToolCommand;

constexpr Streams COLLECT_OUT{Stream::null, Stream::pipe, Stream::null};

ToolCommand sh(std::string script) {
    return {"/bin/sh", {"-c", std::move(script)}};
}

TEST(RunTool, OperandsTakeTheirPlacesAndOutputIsCollected) {
    const std::array<std::string_view, 2> operands{"two words", "z"};
    const auto run = base::run_tool({"/usr/bin/printf", {"%s|", "a", "{1}", "{0}", "{1}"}},
                                    operands, COLLECT_OUT);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out, "a|z|two words|z|");
    EXPECT_EQ(run->err, "");
}

TEST(RunTool, SucceedsOnlyOnANormalExitWithStatusZero) {
    struct Case {
        const char* name;
        ToolCommand command;
        std::string_view error;  // empty: success
    };
    const Case cases[] = {
        {"exit 0", sh("exit 0"), ""},
        {"exit 3", sh("exit 3"), "tool failed"},
        {"killed", sh("kill -TERM $$"), "tool failed"},
        {"missing program", {"/nonexistent/tool", {}}, "tool could not be started"},
        {"directory as program", {"/usr", {}}, "tool could not be started"},
        {"operand missing", {"/bin/true", {"{1}"}}, "tool could not be started"},
    };
    const std::array<std::string_view, 1> one{"x"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = base::run_tool(c.command, one, {});
        EXPECT_EQ(run.has_value(), c.error.empty());
        if (!run) {
            EXPECT_EQ(run.error(), c.error);
        }
    }
}

TEST(RunTool, LargeInputAndOutputFlowAtTheSameTime) {
    std::string input(4 << 20, '\0');
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 23);
    const auto run =
        base::run_tool({"/bin/cat", {}}, {}, {Stream::pipe, Stream::pipe, Stream::null},
                       zarvo_testing::bytes_of(input));
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out, input);
}

TEST(RunTool, SucceedsOnlyWhenTheToolTookItsWholeInputWhateverItsSize) {
    int probe[2];
    ASSERT_EQ(::pipe(probe), 0);
    const auto capacity = static_cast<std::size_t>(::fcntl(probe[1], F_GETPIPE_SZ));
    ::close(probe[0]);
    ::close(probe[1]);
    // Input that fits in the pipe could sit there unread, and with a tool gone the rest could
    // not be written at all.
    const std::size_t sizes[] = {10, capacity - 1, capacity, capacity + 1, 4 << 20};
    struct Tool {
        const char* name;
        ToolCommand command;
        bool takes_all;
    };
    const Tool tools[] = {
        {"reads all", {"/bin/cat", {}}, true},
        // Without waiting for the end of the input when it is exactly that long.
        {"reads up to 4 MiB and exits", {"/usr/bin/head", {"-c", std::to_string(4 << 20)}}, true},
        // One byte at a time, so exactly five are taken.
        {"reads a part", {"/usr/bin/dd", {"bs=1", "count=5", "status=none"}}, false},
        {"reads nothing", sh("exit 0"), false},
        {"closes its input first", sh("exec 0<&-; exit 0"), false},
    };
    // The tool's end is watched through a pidfd, or without one where the kernel refuses it.
    struct Kernel {
        const char* name;
        int refusal;
    };
    const Kernel kernels[] = {
        {"pidfd", 0},
        {"pidfd_open unknown to the kernel", ENOSYS},
        {"pidfd_open refused by a filter", EPERM},
    };
    // Blocked, a SIGPIPE raised by a write to a pipe without a reader stays pending to be seen.
    sigset_t pipe_signal;
    sigset_t old_mask;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask), 0);
    for (const auto& kernel : kernels) {
        pidfd_refusal = kernel.refusal;
        for (const std::size_t size : sizes) {
            const std::string input(size, 'x');
            for (const auto& tool : tools) {
                SCOPED_TRACE(std::string(kernel.name) + ", " + tool.name + ", " +
                             std::to_string(size) + " bytes");
                pidfd_calls = 0;
                const auto run =
                    base::run_tool(tool.command, {}, {Stream::pipe, Stream::null, Stream::null},
                                   zarvo_testing::bytes_of(input));
                EXPECT_EQ(pidfd_calls, 1);
                EXPECT_EQ(run.has_value(), tool.takes_all);
                if (!run) {
                    EXPECT_EQ(run.error(), "tool failed");
                }
                // Taken here, so that it is not delivered once unblocked.
                const timespec now{};
                EXPECT_EQ(::sigtimedwait(&pipe_signal, nullptr, &now), -1);
            }
        }
    }
    pidfd_refusal = 0;
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

TEST(RunTool, StreamsAreConnectedAsAsked) {
    const auto run = base::run_tool(sh("echo out; echo err >&2"), {},
                                    {Stream::null, Stream::null, Stream::pipe});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out, "");
    EXPECT_EQ(run->err, "err\n");
}

TEST(RunTool, ChildGetsNoDescriptorAboveTwo) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
    ASSERT_GE(leaked, 3);
    const std::string inherited = "/proc/self/fd/" + std::to_string(leaked);
    const std::array<std::string_view, 1> operand{inherited};
    const auto run = base::run_tool({"/usr/bin/readlink", {"{0}"}}, operand, COLLECT_OUT);
    ::close(leaked);
    EXPECT_FALSE(run);

    const std::array<std::string_view, 1> stdout_link{"/proc/self/fd/1"};
    EXPECT_TRUE(base::run_tool({"/usr/bin/readlink", {"{0}"}}, stdout_link, COLLECT_OUT));
}

TEST(RunTool, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
    sigset_t block;
    sigset_t old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);

    const auto run = base::run_tool({"/usr/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}},
                                    {}, COLLECT_OUT);

    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(run) << run.error();
    // The C library keeps its own internal signals (32 and 33) as they are; the standard ones
    // must all be at their defaults and unblocked.
    ASSERT_EQ(run->out.size(), 50u) << run->out;
    EXPECT_EQ(run->out.substr(0, 25), "SigBlk:\t0000000000000000\n");
    EXPECT_EQ(run->out.substr(25, 8), "SigIgn:\t");
    EXPECT_EQ(std::stoull(run->out.substr(33, 16), nullptr, 16) & 0x7fffffffu, 0u) << run->out;
}

}  // namespace

TEST(RunTool, ToolsGetTheEnvironmentTheProcessStartedWithUnlessTheyHaveTheirOwn) {
    // The kernel's copy of the environment this process was started with, less a launch's
    // start-up token (the tuning test shows that one left out).
    std::string started;
    const std::string environ_text = zarvo_testing::file_text("/proc/self/environ");
    for (std::size_t at = 0, end = 0; at < environ_text.size(); at = end + 1) {
        end = environ_text.find('\0', at);
        const std::string_view entry(environ_text.data() + at, end - at);
        if (!entry.starts_with("DESKTOP_STARTUP_ID=") &&
            !entry.starts_with("XDG_ACTIVATION_TOKEN=")) {
            started.append(entry).push_back('\0');
        }
    }
    ASSERT_FALSE(started.empty());
    ::setenv("ZARVO_PROCESS_TEST", "set later", 1);
    const auto inherited = base::run_tool({"/usr/bin/env", {"-0"}}, {}, COLLECT_OUT);
    ToolCommand own{"/usr/bin/env", {"-0"}, std::vector<std::string>{"OWN=mine"}};
    const auto replaced = base::run_tool(own, {}, COLLECT_OUT);
    ::unsetenv("ZARVO_PROCESS_TEST");
    ASSERT_TRUE(inherited) << inherited.error();
    EXPECT_EQ(inherited->out, started);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(replaced->out, std::string("OWN=mine\0", 9));
}

TEST(RunTool, WatchSeesTheOutputAsItComesAndStopsAnEndlessTool) {
    std::size_t seen = 0;
    const auto stopped =
        base::run_tool({"/usr/bin/yes", {}}, {}, COLLECT_OUT, {}, [&](std::string_view piece) {
            seen += piece.size();
            return seen < 100000;
        });
    EXPECT_EQ(stopped.error(), "tool stopped");
    EXPECT_GE(seen, 100000u);

    std::string whole;
    const auto finished =
        base::run_tool(sh("printf 'a\\nb\\n'"), {}, COLLECT_OUT, {}, [&](std::string_view piece) {
            whole += piece;
            return true;
        });
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(whole, "a\nb\n");
    EXPECT_EQ(finished->out, "");  // handed to the watch, not collected
}
