#pragma once

#include "base/result.hpp"

namespace desktop {

/// The failure of one backend request: a code and the HTTP status, or 0 when no reply arrived.
struct ApiError {
    base::Code code;
    long status;
};

}  // namespace desktop
