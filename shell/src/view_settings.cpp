#include "core.hpp"

namespace shell::detail {

void turn_off_unused_features(WebKitSettings* settings) {
    // The page draws with HTML and CSS, keeps its theme in local storage and plays nothing.
    // Hyperlink auditing has no switch in this WebKit: a ping is a connection, which the policy
    // and the content filter refuse.
    g_object_set(settings, "enable-webgl", FALSE, "enable-webaudio", FALSE, "enable-mediasource",
                 FALSE, "enable-media-stream", FALSE, "enable-html5-database", FALSE,
                 "enable-page-cache", FALSE, "enable-fullscreen", FALSE, nullptr);
}

void refuse_context_menu(WebKitWebView* view) {
    // WebKit's own menu offers reload and inspect, which the page never wants.
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
}

}  // namespace shell::detail
