/*
 * Keeps the web view from reaching anything not approved. on_decide_policy lets a navigation go
 * ahead only when core.guard accepts its URI, ignores every new-window request and leaves other
 * decisions to WebKit. disable_speculative_connections switches off the listed link features by
 * identifier, and attach_navigation_filter connects the policy handler to a view.
 */
#include <string_view>

#include "core.hpp"

namespace shell::detail {
namespace {

// Features that would open a connection before, or without, a navigation being allowed.
constexpr std::string_view SPECULATIVE_FEATURES[] = {
    "LinkPreconnect",
    "LinkDNSPrefetch",
    "LinkPreconnectEarlyHints",
    "LinkPrefetch",
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    const auto& core = *static_cast<const Core*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(navigation);
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // A null URI or an unset guard ignores the navigation, the same as a guard that
            // refuses it.
            if (uri && core.guard && core.guard(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            // TRUE marks the decision as handled, so WebKit's default handling does not run.
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // The application has one window; nothing opens another.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            // Any other decision type, such as a response decision, returns FALSE and WebKit
            // decides it itself.
            return FALSE;
    }
}

}  // namespace

void disable_speculative_connections(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        // Names are matched against this WebKit's feature list, so an identifier it does not know
        // is simply passed over.
        for (std::string_view id : SPECULATIVE_FEATURES) {
            if (id == webkit_feature_get_identifier(feature)) {
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
            }
        }
    }
    webkit_feature_list_unref(features);
}

void attach_navigation_filter(Core& core, WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &core);
}

}  // namespace shell::detail
