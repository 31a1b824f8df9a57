#include "shell/app.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/json.hpp"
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

/// The page's storage directory: owner-only, and refused when a link stands in its place. Its
/// parent must exist.
bool make_private_dir(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // One made by an earlier version has the default modes.
    const bool owner_only = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return owner_only;
}

/// The web view with its own persistent storage, the page's command channel and no connection
/// opened by itself.
base::Result<WebKitWebView*> make_view(detail::Core& core, const std::filesystem::path& data_dir) {
    const std::string data = data_dir.string();
    const std::string cache = (data_dir / "cache").string();
    WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Kept for the life of the process, like the view.
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
    g_object_unref(storage);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    detail::register_scheme(core, context);
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions),
                     nullptr);
#if ZARVO_AUTOMATION
    if (core.automation) detail::enable_automation(core, context);
#endif

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (auto bridged = detail::attach_bridge(core, content); !bridged) {
        g_object_unref(content);
        g_object_unref(context);
        return std::unexpected(bridged.error());
    }

    WebKitSettings* settings = webkit_settings_new();
    detail::disable_speculative_connections(settings);
    detail::turn_off_unused_features(settings);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", core.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    detail::attach_navigation_filter(core, view);
    detail::refuse_context_menu(view);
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
    // The tuning below is for the web processes WebKit starts from here only: every other
    // program the wallet starts gets the environment the user gave it (base::user_environment).
    // Accelerated compositing on a software renderer costs the web process about 100 MiB and the
    // start a frame's worth; a page of forms gains nothing from it. A value set by the user wins.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    // The web processes started from here allocate with the system's malloc: WebKit's own
    // allocator keeps a scavenger thread waking several times a second at idle, and costs a few
    // MiB more.
    g_setenv("Malloc", "1", FALSE);
    if (!core.automation) {
        // WebKit would list the page to anything on loopback, unauthenticated, and let it run
        // script there; only a window driven by WebDriver, which reaches it that way, keeps them.
        g_unsetenv("WEBKIT_INSPECTOR_SERVER");
        g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    // GTK's own options are not read: the application takes none.
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(base::Code{"DISPLAY_UNAVAILABLE"});
    core.loop = g_main_loop_new(nullptr, FALSE);
    detail::start_trace("gtk");

    base::Status status;
    if (core.config.setup) status = core.config.setup(*this);
    if (status && !core.window) status = std::unexpected(base::Code{"WINDOW_NOT_BUILT"});
    if (status) g_main_loop_run(core.loop);
    if (status && core.failure) status = std::unexpected(*core.failure);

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
    // Checked before anything is created, so a relative path leaves nothing behind. WebKit
    // puts its storage elsewhere when the path is not UTF-8.
    if (!options.website_data_dir.is_absolute() ||
        !base::json::is_utf8(options.website_data_dir.native()) ||
        !make_private_dir(options.website_data_dir)) {
        return std::unexpected(unavailable);
    }
    detail::start_trace("window");
    auto view = make_view(core, options.website_data_dir);
    if (!view) return std::unexpected(view.error());
    core.guard = std::move(options.guard);
    core.view = *view;
    detail::build_toplevel(core, GTK_WIDGET(core.view));
    // The page loads once only its own scheme can load; the main loop must not be run here,
    // where the window is not yet the application's (WebDriver would find no view).
    detail::compile_content_filter(
        core, options.website_data_dir / "filters",
        [core = m_core](WebKitUserContentFilter* filter) {
            if (!core->view) return;
            if (!filter) {
                core->failure = base::Code{"CONTENT_FILTER_FAILED"};
                gtk_widget_destroy(core->window);
                return;
            }
            webkit_user_content_manager_add_filter(
                webkit_web_view_get_user_content_manager(core->view), filter);
            const std::string start =
                core->config.scheme + "://" + core->config.host + "/" + core->config.window.url;
            webkit_web_view_load_uri(core->view, start.c_str());
            detail::start_trace("load");
            // Shown after the load has started the web process; a window shown first waits
            // for a process that does not exist yet.
            gtk_widget_show_all(core->window);
            detail::start_trace("shown");
        });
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
