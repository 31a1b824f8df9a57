#pragma once

#include <string>
#include <string_view>

namespace shell::detail {

/// `text` as a JSON string literal, quotes included. Control characters, quotes and
/// backslashes are escaped; U+2028 and U+2029 too, so the literal is also a JavaScript one.
/// Other bytes pass unchanged (the caller gives UTF-8).
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace shell::detail
