#pragma once

#include <string>
#include <string_view>

#include "shell/config.hpp"

namespace shell {

/// True when the grant admits the command key invoked from a page of `origin` in the window
/// labelled `window`; every part is compared byte for byte.
[[nodiscard]] bool admits(const Grant& grant, std::string_view key, std::string_view origin,
                          std::string_view window);

/// The plain text a refused invocation is rejected with: "Command <key> not allowed by ACL".
[[nodiscard]] std::string refusal_text(std::string_view key);

}  // namespace shell
