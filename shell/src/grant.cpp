/*
 * Admits a command only when the grant's origin and window match exactly and its command list
 * contains the key, and builds the text sent back when it does not.
 */
#include "shell/grant.hpp"

#include <algorithm>

namespace shell {

bool admits(const Grant& grant, std::string_view key, std::string_view origin,
            std::string_view window) {
    return origin == grant.origin && window == grant.window &&
           std::ranges::find(grant.commands, key) != grant.commands.end();
}

std::string refusal_text(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace shell
