#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "events.hpp"
#include "main_queue.hpp"
#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/dialogs.hpp"

namespace shell::detail {

/// The application's state. `queue` may be used from any thread; everything else belongs to
/// the main thread. Handles keep the Core alive past the loop, so nothing here is freed in the
/// destructor: the main thread tears the window down before the loop ends.
struct Core {
    explicit Core(AppConfig c)
        : config(std::move(c)), queue(MainQueue::make(g_main_context_default())) {}

    const AppConfig config;
    const std::shared_ptr<MainQueue> queue;
    GMainLoop* loop = nullptr;
    bool automation = false;            // WebDriver may drive the window (test builds only)
    std::string bridge_token;           // what the main frame's bootstrap sends with every message
    std::optional<base::Code> failure;  // ends `run` with this error once the loop is over

    NavigationGuard guard;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;  // null once the window is destroyed
    EventHub events;
    std::map<GtkFileChooserNative*, OneShot<FileChoice>::Sender> dialogs;  // open ones
};

// One role per file; each is called on the main thread.

/// window.cpp: the toplevel window of `record` around `content`, not yet shown; destroying it
/// ends the view, tells the host and ends the loop.
void build_toplevel(Core& core, GtkWidget* content);

/// scheme.cpp: serves the page files under the configured scheme on `context`.
void register_scheme(Core& core, WebKitWebContext* context);

/// navigation.cpp: the navigation filter of `view` and settings that open no connection by
/// themselves.
void disable_speculative_connections(WebKitSettings* settings);
void attach_navigation_filter(Core& core, WebKitWebView* view);

/// view_settings.cpp: what the page never uses is off: WebGL, WebAudio, media sources and
/// streams, the HTML5 database, the page cache, full screen and WebKit's context menu.
void turn_off_unused_features(WebKitSettings* settings);
void refuse_context_menu(WebKitWebView* view);

/// content_filter.cpp: a filter that blocks every load but those of the configured scheme and
/// host, compiled into a store under `store_dir`; `ready` gets it on the main thread, or null
/// when it did not compile.
using FilterReady = std::function<void(WebKitUserContentFilter* filter)>;
void compile_content_filter(const Core& core, const std::filesystem::path& store_dir,
                            FilterReady ready);

/// bridge.cpp: the command transport and the page's bootstrap script on `manager`, bound to the
/// main frame by a new random token. Fails when the random source does.
[[nodiscard]] base::Status attach_bridge(Core& core, WebKitUserContentManager* manager);

/// events.cpp: delivers one emit to the page's listeners (nothing once the view is gone); drops
/// the listeners whenever a new document is committed.
void deliver_event(Core& core, std::string_view event, std::string_view payload_json);
void forget_listeners_on_new_document(Core& core, WebKitWebView* view);

/// dialogs.cpp: shows a dialog whose answer goes to `sender`; closes every open one.
void show_file_dialog(Core& core, GtkFileChooserAction action, const FileDialog& request,
                      OneShot<FileChoice>::Sender sender);
void close_file_dialogs(Core& core);

/// start_trace.cpp: appends "<Unix time in ms> <phase> <detail>" to the file named by
/// "ZARVO_START_TRACE", the first time each is seen, so a measurement can split the start into
/// phases; nothing when the variable is unset. Any thread.
void start_trace(std::string_view phase, std::string_view detail = {});

/// automation.cpp, built only with automation: lets WebDriver drive the one view.
void enable_automation(Core& core, WebKitWebContext* context);
/// The path a driven window's file dialogs answer with instead of showing ("ZARVO_AUTOMATION_
/// FILE_ANSWER"), so a test can save and open files; nothing when not driven or not set.
FileChoice automation_file_answer(const Core& core);

}  // namespace shell::detail
