#pragma once

#include <memory>

#include "desktop/startup.hpp"

namespace desktop {

/// The window shell of this platform behind the host's two seams: `Shell` for `run` and the
/// `Platform` every command reaches. Built from the compiled-in configuration (its window,
/// policy, command grant and page files) when `run` prepares it; `argc` and `argv` are handed to
/// the shell (test builds read their automation switch there).
[[nodiscard]] std::shared_ptr<Shell> make_shell_app(int argc, char** argv);

}  // namespace desktop
