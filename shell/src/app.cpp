#include "shell/app.hpp"

#include <string_view>
#include <system_error>

#include "core.hpp"

namespace shell {
namespace {

void on_close_requested(WebKitWebView*, gpointer data) {
    auto& core = *static_cast<detail::Core*>(data);
    if (core.window) gtk_widget_destroy(core.window);
}

void on_initialize_web_extensions(WebKitWebContext*, gpointer) {
    detail::start_trace("web-process");
}

/// The web view with its own persistent storage, the page's command channel and no
/// connection opened by itself.
WebKitWebView* make_view(detail::Core& core, const std::filesystem::path& data_dir) {
    const std::string data = data_dir.string();
    const std::string cache = (data_dir / "cache").string();
    WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Kept for the life of the process, like the view.
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
    g_object_unref(storage);
    detail::register_scheme(core, context);
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions),
                     nullptr);
#if ZARVO_AUTOMATION
    if (core.automation) detail::enable_automation(core, context);
#endif

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    detail::attach_bridge(core, content);
    WebKitSettings* settings = webkit_settings_new();
    detail::disable_speculative_connections(settings);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", core.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    detail::attach_navigation_filter(core, view);
    detail::forget_listeners_on_new_document(core, view);
    g_signal_connect(view, "close", G_CALLBACK(on_close_requested), &core);
    return view;
}

/// Queues the dialog for the main thread and returns its answer channel.
DialogAnswer ask(std::shared_ptr<detail::Core> core, GtkFileChooserAction action,
                 FileDialog request) {
    auto [sender, receiver] = OneShot<FileChoice>::make();
    auto& queue = *core->queue;
    queue.post([core = std::move(core), action, request = std::move(request),
                sender = std::move(sender)]() mutable {
        detail::show_file_dialog(*core, action, request, std::move(sender));
    });
    return std::move(receiver);
}

}  // namespace

App::App(AppConfig config) : m_core(std::make_shared<detail::Core>(std::move(config))) {}

App::~App() = default;

base::Status App::run(int argc, char** argv) {
    auto& core = *m_core;
#if ZARVO_AUTOMATION
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") core.automation = true;
    }
#else
    (void)argc;
    (void)argv;
#endif
    detail::start_trace("run");
    // Accelerated compositing on a software renderer costs the web process about 100 MiB and the
    // start a frame's worth; a page of forms gains nothing from it. A value set by the user wins.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    // The web processes started from here allocate with the system's malloc: WebKit's own
    // allocator keeps a scavenger thread waking several times a second at idle, and costs a few
    // MiB more.
    g_setenv("Malloc", "1", FALSE);
    // GTK's own options are not read: the application takes none.
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(base::Code{"DISPLAY_UNAVAILABLE"});
    core.loop = g_main_loop_new(nullptr, FALSE);
    detail::start_trace("gtk");

    base::Status status;
    if (core.config.setup) status = core.config.setup(*this);
    if (status && !core.window) status = std::unexpected(base::Code{"WINDOW_NOT_BUILT"});
    if (status) g_main_loop_run(core.loop);

    // After `quit`, or a setup hook that failed after building the window, the window still
    // stands; destroying it tells the host as a closed window does.
    if (core.window) gtk_widget_destroy(core.window);
    detail::close_file_dialogs(core);
    core.queue->close();
    g_main_loop_unref(std::exchange(core.loop, nullptr));
    return status;
}

base::Status App::build_window(WindowOptions options) {
    auto& core = *m_core;
    if (core.window) return std::unexpected(base::Code{"WINDOW_EXISTS"});
    const base::Code unavailable = "WEBSITE_DATA_DIR_UNAVAILABLE";
    // Checked before anything is created, so a relative path leaves nothing behind.
    if (!options.website_data_dir.is_absolute()) return std::unexpected(unavailable);
    std::error_code ec;
    std::filesystem::create_directories(options.website_data_dir, ec);
    if (ec) return std::unexpected(unavailable);
    detail::start_trace("window");
    core.guard = std::move(options.guard);
    core.view = make_view(core, options.website_data_dir);
    // Loading first starts the web process while the window is built; a window shown first
    // waits for a process that does not exist yet.
    const std::string start =
        core.config.scheme + "://" + core.config.host + "/" + core.config.window.url;
    webkit_web_view_load_uri(core.view, start.c_str());
    detail::start_trace("load");
    detail::build_toplevel(core, GTK_WIDGET(core.view));
    detail::start_trace("shown");
    return {};
}

Handle App::handle() const {
    return Handle(m_core);
}

void Handle::emit(std::string_view event, std::string payload_json) const {
    m_core->queue->post(
        [core = m_core, event = std::string(event), payload = std::move(payload_json)] {
            detail::deliver_event(*core, event, payload);
        });
}

DialogAnswer Handle::open_file(FileDialog request) const {
    return ask(m_core, GTK_FILE_CHOOSER_ACTION_OPEN, std::move(request));
}

DialogAnswer Handle::save_file(FileDialog request) const {
    return ask(m_core, GTK_FILE_CHOOSER_ACTION_SAVE, std::move(request));
}

void Handle::quit() const {
    m_core->queue->post([core = m_core] {
        if (core->loop) g_main_loop_quit(core->loop);
    });
}

}  // namespace shell
