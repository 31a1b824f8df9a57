#pragma once

#include <cstdio>
#include <cstdlib>

namespace zarvo_wallet_core {

/// Ends the process on a broken internal invariant, naming it on standard error. Only for states
/// that no input, file or caller in the documented order can bring about.
[[noreturn]] inline void fatal(const char* what) {
    std::fprintf(stderr, "fatal internal error: %s\n", what);
    std::abort();
}

}  // namespace zarvo_wallet_core
