#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

extern char** environ;

// glibc 2.36 exports pidfd_open but its header declares it without C linkage; declared here with
// it, the call reaches the C library (or whatever a test program puts in front of it).
extern "C" int pidfd_open(pid_t pid, unsigned int flags) noexcept;

namespace base {
namespace {

constexpr Code START_FAILED{"tool could not be started"};
constexpr Code FAILED{"tool failed"};
constexpr Code STOPPED{"tool stopped"};
constexpr std::size_t READ_CHUNK = 64 * 1024;
/// The longest the exchange sleeps between two looks at a child it has no pidfd for, so that a tool
/// ending without its whole input is seen soon; with a pidfd, poll waits without a limit.
constexpr int LOOK_INTERVAL_MS = 10;

/// An owned descriptor, closed when dropped.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd = -1;
};

/// Tells when a child has ended, leaving it to be reaped. A pidfd turns readable then; where the
/// kernel refuses one (before 5.3, or under a seccomp filter), the child is looked at with waitid
/// on every wake-up instead, and poll is woken at a short interval for it.
class ChildEnd {
  public:
    explicit ChildEnd(pid_t pid) : m_pid(pid), m_pidfd(pidfd_open(pid, 0)) {}

    /// What to poll for the end (none without a pidfd) and for how long at most.
    int fd() const { return m_pidfd.get(); }
    int timeout() const { return m_pidfd ? -1 : LOOK_INTERVAL_MS; }

    /// Whether the child has ended, given what poll reported for `fd()`.
    bool ended(short revents) const {
        if (m_pidfd) return revents != 0;
        siginfo_t info{};
        if (::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
        return info.si_pid != 0;
    }

  private:
    pid_t m_pid;
    Fd m_pidfd;
};

/// The parent's end and the child's end of one piped stream.
struct Pipe {
    Fd parent;
    Fd child;
};

/// A pipe for the stream `fd` of the child, both ends close-on-exec (the child's end reaches
/// the child only through its dup2 action).
std::optional<Pipe> make_pipe(int fd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    Fd read(ends[0]);
    Fd write(ends[1]);
    if (fd == STDIN_FILENO) return Pipe{std::move(write), std::move(read)};
    return Pipe{std::move(read), std::move(write)};
}

/// The spawn attributes and file actions, destroyed with the object.
class Spawn {
  public:
    Spawn() {
        m_ready = ::posix_spawn_file_actions_init(&m_actions) == 0;
        if (m_ready && ::posix_spawnattr_init(&m_attr) != 0) {
            ::posix_spawn_file_actions_destroy(&m_actions);
            m_ready = false;
        }
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;
    ~Spawn() {
        if (!m_ready) return;
        ::posix_spawnattr_destroy(&m_attr);
        ::posix_spawn_file_actions_destroy(&m_actions);
    }

    /// Connects the child's stream `fd` as asked; a pipe's parent end is kept in `pipe`.
    bool connect(int fd, Stream mode, std::optional<Pipe>& pipe) {
        switch (mode) {
            case Stream::inherit:
                return true;
            case Stream::null:
                return ::posix_spawn_file_actions_addopen(&m_actions, fd, "/dev/null", O_RDWR, 0) ==
                       0;
            case Stream::pipe:
                pipe = make_pipe(fd);
                return pipe &&
                       ::posix_spawn_file_actions_adddup2(&m_actions, pipe->child.get(), fd) == 0;
        }
        return false;
    }

    /// A fresh child: default dispositions (an ignored SIGPIPE of the host must not reach the
    /// tool), an empty mask, and nothing open above the standard streams.
    bool isolate() {
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        return ::posix_spawnattr_setsigdefault(&m_attr, &all) == 0 &&
               ::posix_spawnattr_setsigmask(&m_attr, &none) == 0 &&
               ::posix_spawnattr_setflags(&m_attr,
                                          POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
               ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1) == 0;
    }

    bool ready() const { return m_ready; }
    std::optional<pid_t> start(const char* program, char* const* argv, char* const* envp) {
        pid_t pid = -1;
        if (::posix_spawn(&pid, program, &m_actions, &m_attr, argv, envp) != 0) {
            return std::nullopt;
        }
        return pid;
    }

  private:
    posix_spawn_file_actions_t m_actions{};
    posix_spawnattr_t m_attr{};
    bool m_ready = false;
};

/// An environment in the form spawn and exec take: the entries and a null-terminated array of
/// pointers into them (so it is neither copied nor moved).
class Environment {
  public:
    explicit Environment(std::vector<std::string> entries) : m_entries(std::move(entries)) {
        for (auto& entry : m_entries) m_pointers.push_back(entry.data());
        m_pointers.push_back(nullptr);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    char* const* get() const { return m_pointers.data(); }

  private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

/// Whether `entry` carries the token of the launch that started this process. The toolkit takes it
/// for the first window and removes it, so that nothing started later presents a used token.
bool is_launch_token(std::string_view entry) {
    return entry.starts_with("DESKTOP_STARTUP_ID=") || entry.starts_with("XDG_ACTIVATION_TOKEN=");
}

const Environment& started_with() {
    static const Environment user = [] {
        std::vector<std::string> entries;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (!is_launch_token(*entry)) entries.emplace_back(*entry);
        }
        return Environment(std::move(entries));
    }();
    return user;
}

// Taken while the program's static objects are made, before `main` and anything it sets.
[[maybe_unused]] const Environment& USER_ENVIRONMENT = started_with();

/// Waits for the child to end; its status, or none when waiting failed.
std::optional<int> reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return status;
}

/// The argument vector: the program, then the arguments with placeholders replaced.
std::optional<std::vector<std::string>> arguments(const ToolCommand& command,
                                                  std::span<const std::string_view> operands) {
    std::vector<std::string> out{command.program};
    for (const auto& arg : command.args) {
        const bool placeholder = arg.size() == 3 && arg.front() == '{' && arg.back() == '}' &&
                                 arg[1] >= '0' && arg[1] <= '9';
        if (!placeholder) {
            out.push_back(arg);
            continue;
        }
        const auto index = static_cast<std::size_t>(arg[1] - '0');
        if (index >= operands.size()) return std::nullopt;
        out.emplace_back(operands[index]);
    }
    return out;
}

/// How an exchange with a tool ended: every piped input written, some of it not, or the
/// output's watch stopped it.
enum class Exchanged { whole, input_left, stopped };

/// Writes the input and collects the outputs at the same time, so a tool that writes much before
/// reading all its input cannot stall either side. The writing ends when the tool does (`end`,
/// present whenever `in` is): nothing reads the pipe any more. Returns once every pipe is closed,
/// or as soon as the watch refuses a piece of the output.
Exchanged exchange(Fd in, const std::optional<ChildEnd>& end, std::span<const std::uint8_t> input,
                   Fd out, std::string& out_text, Fd err, std::string& err_text,
                   const OutputWatch& watch) {
    if (!in) input = {};
    if (in && input.empty()) in.reset();
    if (in) ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    char buffer[READ_CHUNK];
    while (in || out || err) {
        pollfd fds[4] = {{in.get(), POLLOUT, 0},
                         {out.get(), POLLIN, 0},
                         {err.get(), POLLIN, 0},
                         {in ? end->fd() : -1, POLLIN, 0}};
        if (::poll(fds, 4, in ? end->timeout() : -1) < 0) {
            if (errno == EINTR) continue;
            return input.empty() ? Exchanged::whole : Exchanged::input_left;
        }
        if (in && end->ended(fds[3].revents)) {
            in.reset();
        } else if (in && fds[0].revents != 0) {
            const auto written = ::write(in.get(), input.data(), input.size());
            if (written > 0) input = input.subspan(static_cast<std::size_t>(written));
            const bool retry = written < 0 && (errno == EINTR || errno == EAGAIN);
            if (input.empty() || (written < 0 && !retry)) in.reset();
        }
        const std::pair<Fd*, std::string*> readers[] = {{&out, &out_text}, {&err, &err_text}};
        for (std::size_t i = 0; i < 2; ++i) {
            auto& [fd, text] = readers[i];
            if (!*fd || fds[i + 1].revents == 0) continue;
            const auto got = ::read(fd->get(), buffer, sizeof buffer);
            if (got > 0) {
                const std::string_view piece(buffer, static_cast<std::size_t>(got));
                if (i > 0 || !watch) {
                    text->append(piece);
                } else if (!watch(piece)) {
                    return Exchanged::stopped;
                }
            }
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) fd->reset();
        }
    }
    return input.empty() ? Exchanged::whole : Exchanged::input_left;
}

}  // namespace

char* const* user_environment() {
    return started_with().get();
}

const ToolTable& platform_tools() {
    static const ToolTable table = {
#ifdef __APPLE__
        ToolCommand{"/usr/bin/pbcopy", {}},
        ToolCommand{"/usr/bin/open", {"{0}"}},
        ToolCommand{"/usr/bin/ditto", {"{0}", "{1}"}},
        ToolCommand{"/usr/bin/codesign", {"--verify", "--deep", "--strict", "{1}"}},
#else
        ToolCommand{"/usr/bin/xclip", {"-selection", "clipboard", "-in"}},
        ToolCommand{"/usr/bin/gio", {"open", "{0}"}},
        ToolCommand{"/usr/bin/cp", {"-a", "-T", "{0}", "{1}"}},
        ToolCommand{"/usr/bin/diff", {"-rq", "--no-dereference", "{0}", "{1}"}},
#endif
    };
    return table;
}

Result<ToolOutput> run_tool(const ToolCommand& command, std::span<const std::string_view> operands,
                            Streams streams, std::span<const std::uint8_t> input,
                            const OutputWatch& watch) {
    auto args = arguments(command, operands);
    if (!args) return std::unexpected(START_FAILED);
    std::vector<char*> argv;
    for (auto& arg : *args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::optional<Environment> own;
    if (command.environment) own.emplace(*command.environment);

    std::optional<Pipe> pipes[3];
    std::optional<pid_t> pid;
    {
        Spawn spawn;
        const bool ready = spawn.ready() && spawn.connect(STDIN_FILENO, streams.in, pipes[0]) &&
                           spawn.connect(STDOUT_FILENO, streams.out, pipes[1]) &&
                           spawn.connect(STDERR_FILENO, streams.err, pipes[2]) && spawn.isolate();
        if (ready) {
            pid = spawn.start(command.program.c_str(), argv.data(),
                              own ? own->get() : user_environment());
        }
    }
    // The input's read end stays open here as well: what the tool leaves unread is then still in
    // the pipe once it has ended, and writing never meets a pipe without a reader (no SIGPIPE).
    Fd unread = pipes[0] ? std::move(pipes[0]->child) : Fd();
    for (auto& pipe : pipes) {
        if (pipe) pipe->child.reset();  // the child holds its own copies now
    }
    if (!pid) return std::unexpected(START_FAILED);
    std::optional<ChildEnd> end;
    if (unread) end.emplace(*pid);

    ToolOutput output;
    const auto parent = [&](std::size_t i) {
        return pipes[i] ? std::move(pipes[i]->parent) : Fd();
    };
    const auto exchanged =
        exchange(parent(0), end, input, parent(1), output.out, parent(2), output.err, watch);
    if (exchanged == Exchanged::stopped) ::kill(*pid, SIGKILL);

    const auto status = reap(*pid);
    if (!status) return std::unexpected(FAILED);
    if (exchanged == Exchanged::stopped) return std::unexpected(STOPPED);
    // A tool that ended without taking its whole input did not do what it was given.
    int left = 0;
    const bool taken = exchanged == Exchanged::whole &&
                       (!unread || (::ioctl(unread.get(), FIONREAD, &left) == 0 && left == 0));
    if (!taken || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        return std::unexpected(FAILED);
    }
    return output;
}

}  // namespace base
