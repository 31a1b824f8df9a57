#include <memory>
#include <string>
#include <string_view>

#include "core.hpp"
#include "json_text.hpp"

namespace shell::detail {
namespace {

constexpr const char* FILTER_ID = "own-scheme-only";

/// `text` as literal characters of a content rule's URL pattern.
std::string pattern_literal(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (std::string_view(".+*?^$()[]{}|\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

void on_saved(GObject* store, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FilterReady> ready(static_cast<FilterReady*>(data));
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
    g_object_unref(store);
    (*ready)(filter);
    if (filter) webkit_user_content_filter_unref(filter);
}

}  // namespace

void compile_content_filter(const Core& core, const std::filesystem::path& store_dir,
                            FilterReady ready) {
    // Everything is blocked but what the own scheme and host serve: the policy names addresses
    // (its command channel) that the page has no use for and that would reach a local listener.
    const std::string own =
        "^" + pattern_literal(core.config.scheme) + "://" + pattern_literal(core.config.host) + "/";
    const std::string rules =
        R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
        R"({"trigger":{"url-filter":)" +
        json_string(own) +
        R"(,"url-filter-is-case-sensitive":true},"action":{"type":"ignore-previous-rules"}}])";

    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_dir.c_str());
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    // Compiled on another thread; the answer comes through the main loop.
    webkit_user_content_filter_store_save(store, FILTER_ID, source, nullptr, on_saved,
                                          new FilterReady(std::move(ready)));
    g_bytes_unref(source);
}

}  // namespace shell::detail
