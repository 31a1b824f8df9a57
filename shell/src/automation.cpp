/*
 * Lets a WebDriver session drive the window's one view and report the application's name and
 * version to it. enable_automation, called while the web context is built, allows automation and
 * waits for a session to start. The session is then given the package name and a version parsed
 * into three numbers, and every view it asks for is the existing one. Separately, file dialogs of
 * a driven window can answer with a path taken from the environment instead of showing.
 */
#include <charconv>
#include <cstdlib>

#include "core.hpp"

namespace shell::detail {
namespace {

/// The three numbers of "major.minor.patch"; zeros for what does not parse.
void parse_version(std::string_view text, guint64 (&parts)[3]) {
    // A part that does not parse leaves `end` at the text's start, so nothing is consumed: "1.x.3"
    // gives 1, 0, 0 because the two later parts both stop at "x". "2.10.7-rc1" gives 2, 10, 7, and
    // the tail is ignored.
    for (auto& part : parts) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), part);
        if (ec != std::errc()) part = 0;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (!text.empty() && text.front() == '.') text.remove_prefix(1);
    }
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    // The session drives the one view there is; it was built under automation's control.
    return static_cast<Core*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& core = *static_cast<Core*>(data);
    guint64 version[3] = {0, 0, 0};
    // An empty or non-numeric version gives 0.0.0.
    parse_version(core.config.package.version, version);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, core.config.package.name.c_str());
    webkit_application_info_set_version(info, version[0], version[1], version[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &core);
}

}  // namespace

void enable_automation(Core& core, WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &core);
}

FileChoice automation_file_answer(const Core& core) {
    if (!core.automation) return std::nullopt;
    const char* path = std::getenv("ZARVO_AUTOMATION_FILE_ANSWER");
    // A set but empty variable counts as unset, so the dialog shows as usual.
    if (!path || !*path) return std::nullopt;
    return std::string(path);
}

}  // namespace shell::detail
