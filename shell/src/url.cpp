/*
 * Parses a URL with GLib into scheme, host and port, and checks a URL against an expected scheme
 * and host. An embedded NUL, a failed parse or a missing host gives no origin.
 */
#include "shell/url.hpp"

#include <glib.h>

#include <memory>

namespace shell {

std::string UrlOrigin::text() const {
    std::string out = scheme + "://" + host;
    if (port >= 0) out += ":" + std::to_string(port);
    return out;
}

std::optional<UrlOrigin> url_origin(std::string_view url) {
    const std::string text(url);
    // An embedded NUL would make GLib read a shorter URL than the one checked.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr), &g_uri_unref);
    if (!uri || !g_uri_get_host(uri.get())) return std::nullopt;
    return UrlOrigin{g_uri_get_scheme(uri.get()), g_uri_get_host(uri.get()),
                     g_uri_get_port(uri.get())};
}

bool has_scheme_and_host(std::string_view url, std::string_view scheme, std::string_view host) {
    const auto origin = url_origin(url);
    // The port is not compared, so any port on the right scheme and host passes.
    return origin && origin->scheme == scheme && origin->host == host;
}

}  // namespace shell
