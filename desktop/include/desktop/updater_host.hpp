#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"

namespace desktop {

class Host;

/// The updater's managed state as the command bridge reaches it. The updater implements it;
/// each answer is the compact JSON text of the update view, or a code.
class UpdaterHost {
  public:
    virtual ~UpdaterHost() = default;

    /// "updater_state": on the main thread; takes neither the busy lock nor the admission word.
    [[nodiscard]] virtual base::Result<std::string> state() = 0;

    /// "updater_check": on a task of the task runtime; may wait for the network.
    [[nodiscard]] virtual base::Result<std::string> check() = 0;

    /// "updater_install": on a task of the task runtime; after a successful install it does not
    /// return (the application restarts).
    [[nodiscard]] virtual base::Result<std::string> install(std::shared_ptr<Host> host) = 0;
};

}  // namespace desktop
