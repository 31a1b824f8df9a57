#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"

namespace desktop {

/// The organisation access code of a sign-in as the backend takes it. None for a missing code
/// and for one that is empty once Unicode white space (the White_Space property) is trimmed from
/// both ends; otherwise the trimmed text must be exactly 32 hexadecimal digits and is returned
/// lower-cased. Fails with "INVALID_ACCESS_CODE". The code is not a secret. Thread-safe.
[[nodiscard]] base::Result<std::optional<std::string>> normalise_access_code(
    const std::optional<std::string>& code);

}  // namespace desktop
