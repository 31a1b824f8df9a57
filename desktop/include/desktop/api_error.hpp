#pragma once

#include <cstdint>

#include "base/result.hpp"

namespace desktop {

/// The failure of one backend request: one of the backend client's own constant codes, never
/// text taken from a reply, and the reply's HTTP status (0 when no reply status was received or
/// the request was refused before sending).
struct ApiError {
    base::Code code;
    std::uint16_t status = 0;

    friend bool operator==(const ApiError&, const ApiError&) = default;
};

}  // namespace desktop
