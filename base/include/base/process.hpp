#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

/// Starting the system tools the wallet relies on: fixed programs, run directly (never through a
/// shell), each standard stream connected as the caller asks, waited for.
namespace base {

/// How one standard stream of a started tool is connected.
enum class Stream : std::uint8_t { inherit, null, pipe };

/// The three standard streams of one run. A piped input receives the caller's bytes and is then
/// closed; a piped output or error stream is collected.
struct Streams {
    Stream in = Stream::null;
    Stream out = Stream::null;
    Stream err = Stream::null;
};

/// One tool: the absolute path of its program and its arguments (without the program name). An
/// argument that is exactly "{0}", "{1}", ... stands for the caller's operand of that index.
struct ToolCommand {
    std::string program;
    std::vector<std::string> args;
    /// The whole environment of the tool ("NAME=value" entries); when absent it gets the
    /// user's (`user_environment`).
    std::optional<std::vector<std::string>> environment = std::nullopt;
};

/// The tools the wallet starts, named by what they do.
enum class Tool : std::uint8_t {
    clipboard,  // reads the text to copy on its input
    browser,    // opens the address {0}
    copy,       // copies the directory {0} to {1}, keeping links, modes and times
    verify,     // succeeds only when the copy {1} of {0} is sound
};

/// One command per tool, indexed by `Tool`.
using ToolTable = std::array<ToolCommand, 4>;

/// This platform's tools. macOS: "/usr/bin/pbcopy", "/usr/bin/open", "/usr/bin/ditto" and
/// "/usr/bin/codesign --verify --deep --strict" (of the copy). Linux stand-ins: xclip into the
/// clipboard selection, `gio open`, `cp -a -T` and `diff -rq --no-dereference` (a full comparison
/// of the copy with the original). Thread-safe; the table lives as long as the process.
[[nodiscard]] const ToolTable& platform_tools();

/// The environment the user started this process with: "NAME=value" entries ending in a null
/// pointer, copied before `main` ran. What the program later sets for itself (the tuning of its
/// own web processes) stays out of it, and what the user set is in it unchanged, so every other
/// program the wallet starts, a tool or the wallet restarting itself, is given this. The one
/// exception is the launch's start-up token (`DESKTOP_STARTUP_ID`, `XDG_ACTIVATION_TOKEN`): this
/// process's first window uses it up, so it is left out. Thread-safe; lives as long as the
/// process.
[[nodiscard]] char* const* user_environment();

/// What a finished tool wrote on its piped output and error streams ("" for unpiped ones).
struct ToolOutput {
    std::string out;
    std::string err;
};

/// Sees a piped output stream piece by piece as the tool writes it; returning false stops the
/// tool at once.
using OutputWatch = std::function<bool(std::string_view piece)>;

/// Starts `command` with its operands substituted and waits for it to end. The child gets the
/// streams asked for, the command's environment (else the user's), default signal dispositions,
/// an empty signal mask and no descriptor above 2. `input` is written to a piped input (it is
/// ignored otherwise). With a `watch`, a piped output is handed to it instead of being collected,
/// and a watch that returns false kills the tool. Succeeds only when the tool took the whole input
/// and exits normally with status 0: a byte the tool had not read when it ended, whether still in
/// the pipe or never written, fails the run whatever the input's size (a tool that passes its
/// input to a process outliving it must read it first). The tool's end is seen through a pidfd;
/// where the kernel refuses one (before 5.3, or a seccomp filter), by looking at the tool every
/// few milliseconds while input is left to write, with the same outcome. Fails with "tool could
/// not be started" (also for a placeholder without an operand), "tool stopped" (by the watch) or
/// "tool failed". Thread-safe.
[[nodiscard]] Result<ToolOutput> run_tool(const ToolCommand& command,
                                          std::span<const std::string_view> operands,
                                          Streams streams, std::span<const std::uint8_t> input = {},
                                          const OutputWatch& watch = {});

}  // namespace base
