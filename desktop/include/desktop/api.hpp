#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/https.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "desktop/api_error.hpp"

namespace desktop {

/// The one road to the wallet backend: a method, a path under "/v1/", an optional bearer token and
/// an optional body in; the reply body or an `ApiError` out. It knows no wallet records.
///
/// Copies share the HTTP client and its open connections. Thread-safe: any number of requests may
/// run at once; each call blocks its thread until the exchange is over, so callers run it on
/// their own tasks. Nothing is retried, and the client keeps no state between calls.
class Api {
  public:
    using Reply = std::expected<base::Secret, ApiError>;

    /// Largest reply body read.
    static constexpr std::size_t MAX_REPLY = 1'048'576;

    /// What an `Api` is built from.
    struct Settings {
        /// "https://" and the host (and port), no path, no trailing "/"; each URL is this
        /// followed by the request's path.
        std::string base;
        /// The PEM roots the backend's certificate must chain to.
        std::string roots_pem;
        base::https::Timeouts timeouts;
    };

    /// The compiled-in settings: the build's backend origin and roots, 5 s to connect and 30 s for
    /// a whole exchange.
    static Settings built_in();

    /// The client of the compiled-in settings. Fails with "HTTP_INIT_FAILED" when the roots cannot
    /// be loaded or the HTTP client cannot be set up. Needs `base::https::global_init` first.
    [[nodiscard]] static base::Result<Api> create();

    /// The same with other settings (tests: the local backend's port, other roots, shorter
    /// times).
    [[nodiscard]] static base::Result<Api> create(Settings settings);

    /// Sends one request and reads the reply. In this order: a path that is shorter than 4 bytes,
    /// does not begin with "/v1/" or holds "#", "?" or "\" is refused with {"API_UNAVAILABLE", 0};
    /// so is a token holding a control byte other than tab, or 0x7F. The headers are
    /// "content-type: application/json", "x-zarvo-wallet: 1" on exactly "/v1/auth/challenge",
    /// "authorization: Bearer " and the token when one is given, then "accept: */*". The body is
    /// copied into the request and the caller's buffer wiped before anything is sent. Any failure
    /// of the exchange, and a reply body above `MAX_REPLY` bytes (declared or read), is
    /// {"API_UNAVAILABLE", 0}. A status in 200..299 gives the body (possibly empty); any other
    /// status gives the code at "/error/code" of the body when it is one of the passed-through
    /// codes ("NOT_FOUND" only with 404), else "SESSION_EXPIRED" for 401, "ACCESS_DENIED" for
    /// 403, "API_UNAVAILABLE" for 500 and above and "API_REJECTED" otherwise, with the status.
    /// Every reply body read for an error is wiped.
    [[nodiscard]] Reply request(base::https::Method method, std::string_view path,
                                std::optional<std::string_view> token,
                                std::optional<base::Secret> body) const;

    /// A POST whose body is the compact JSON text of `value` with the members of every object in
    /// ascending byte order of their keys. A value that cannot be written (a text that is not
    /// UTF-8) fails with {"API_UNAVAILABLE", 0} and nothing is sent. Otherwise as `request`.
    [[nodiscard]] Reply post(std::string_view path, std::optional<std::string_view> token,
                             const base::json::Value& value) const;

    /// The origin every request goes to.
    const std::string& base() const { return m_base; }

  private:
    Api(std::string base, base::https::Client client);

    Reply send(base::https::Method method, std::string_view path,
               std::optional<std::string_view> token,
               std::optional<std::span<const std::uint8_t>> body) const;

    std::string m_base;
    base::https::Client m_client;
};

}  // namespace desktop
