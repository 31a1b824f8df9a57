#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

/// The scheme and host of an absolute URL, as written (neither is case-folded).
struct UrlOrigin {
    std::string scheme;
    std::string host;
    int port = -1;  // -1 when the URL names none

    /// "scheme://host", with ":port" when the URL names one.
    [[nodiscard]] std::string text() const;
};

/// The origin parts of `url`, or nullopt when it is not an absolute URL with a host.
[[nodiscard]] std::optional<UrlOrigin> url_origin(std::string_view url);

/// True when `url` parses and its scheme and host are exactly `scheme` and `host`; port, path,
/// query and fragment are not examined.
[[nodiscard]] bool has_scheme_and_host(std::string_view url, std::string_view scheme,
                                       std::string_view host);

}  // namespace shell
