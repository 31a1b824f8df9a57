/*
 * Serves the packaged page files over the configured custom URI scheme. register_scheme installs
 * on_request for that scheme and marks it secure and CORS-enabled. on_request refuses a URI whose
 * scheme or host differs from the configuration, looks up the path with a fallback asset,
 * decompresses the Brotli body and answers 200 with the media type and a Content-Security-Policy.
 * Any failure ends the request with an error in the shell's own error domain.
 */
#include <libsoup/soup.h>

#include "brotli.hpp"
#include "core.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

GQuark shell_error_quark() {
    return g_quark_from_static_string("zarvo-shell-error-quark");
}

// Policy for every file that is not HTML: nothing of any kind may load from it.
constexpr const char* NOTHING_ALLOWED = "default-src 'none'";

enum ShellError { SHELL_ERROR_NOT_FOUND = 1, SHELL_ERROR_CORRUPT = 2 };

void fail(WebKitURISchemeRequest* request, ShellError code, const char* message) {
    GError* error = g_error_new_literal(shell_error_quark(), code, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

const Asset* find_asset(const Core& core, std::string_view key) {
    if (!core.config.assets) return nullptr;
    if (const Asset* asset = core.config.assets(key)) return asset;
    // Any path with no asset gets the configured fallback asset; if that is missing too, the
    // result is null.
    return core.config.assets(core.config.fallback_asset);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& core = *static_cast<const Core*>(data);
    if (!has_scheme_and_host(webkit_uri_scheme_request_get_uri(request), core.config.scheme,
                             core.config.host)) {
        fail(request, SHELL_ERROR_NOT_FOUND, "unknown host");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A null path is looked up as the empty key.
    const Asset* asset = find_asset(core, path ? path : "");
    if (!asset) {
        fail(request, SHELL_ERROR_NOT_FOUND, "no page file");
        return;
    }
    auto plain = brotli_decompress(asset->brotli);
    if (!plain) {
        fail(request, SHELL_ERROR_CORRUPT, "damaged page file");
        return;
    }
    // Read before the move below empties *plain.
    const auto size = static_cast<gint64>(plain->size());
    // Moved to the heap so the buffer outlives this call; the GBytes free function deletes the
    // vector when the last user lets go.
    auto* owned = new std::vector<std::uint8_t>(std::move(*plain));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference to the bytes, so this one can be dropped.
    g_bytes_unref(bytes);

    const std::string media_type(asset->media_type);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    // The response holds its own reference to the stream.
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
    // Once headers are set WebKit takes the media type from them, so it is repeated here.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", media_type.c_str());
    // Every file can be opened as a document of its own (a frame of the style sheet), so each
    // carries a policy: the page's for HTML, none of anything for the rest.
    soup_message_headers_append(headers, "Content-Security-Policy",
                                media_type.starts_with("text/html")
                                    ? core.config.content_security_policy.c_str()
                                    : NOTHING_ALLOWED);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_scheme(Core& core, WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, core.config.scheme.c_str(), on_request, &core,
                                           nullptr);
    // Both registrations use the same scheme name as the handler, so the pages it serves are
    // treated as secure and may make CORS requests.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, core.config.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                core.config.scheme.c_str());
}

}  // namespace shell::detail
