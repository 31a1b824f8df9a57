/*
 * Builds the one top-level GTK window around the given content and tears the shared state down
 * when it goes. build_toplevel applies the window record's title, size, minimum size, theme
 * preference and icon, connects on_destroy and stores the widget in core.window. on_destroy clears
 * the view and window pointers, the listeners and any open dialogs, reports the window's label and
 * ends the main loop.
 */
#include "core.hpp"

namespace shell::detail {
namespace {

void set_icon(GtkWindow* window, const Icon& icon) {
    if (icon.rgba.empty() || icon.width <= 0 || icon.height <= 0) return;
    // The buffer must hold exactly four bytes per pixel, e.g. 16 by 16 needs 1024 bytes; any other
    // length leaves the default icon.
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return;
    // The bytes are not copied, so the pixbuf reads icon.rgba in place and that storage must
    // outlive it.
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf);
    // The window keeps its own reference to the icon, so this one can go.
    g_object_unref(pixbuf);
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& core = *static_cast<Core*>(data);
    // Events and answers from now on have no page to reach.
    core.view = nullptr;
    // Cleared before the dialogs close, so show_file_dialog refuses any request made from here on.
    core.window = nullptr;
    core.events.clear();
    close_file_dialogs(core);
    if (core.config.on_window_destroyed) core.config.on_window_destroyed(core.config.window.label);
    // The loop may be null, and then there is nothing to quit.
    if (core.loop) g_main_loop_quit(core.loop);
}

}  // namespace

void build_toplevel(Core& core, GtkWidget* content) {
    const WindowRecord& record = core.config.window;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(widget);
    gtk_widget_set_name(widget, record.label.c_str());
    gtk_window_set_role(window, record.label.c_str());
    gtk_window_set_title(window, record.title.c_str());
    gtk_window_set_default_size(window, record.width, record.height);
    gtk_window_set_resizable(window, record.resizable);
    if (record.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // A minimum is applied when either side is positive; the other side then passes through as
    // zero or less.
    if (record.min_width > 0 || record.min_height > 0) {
        // The content itself refuses to shrink, so the limit holds without a window manager.
        gtk_widget_set_size_request(content, record.min_width, record.min_height);
        GdkGeometry hints{};
        hints.min_width = record.min_width;
        hints.min_height = record.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (record.dark) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE,
                     nullptr);
    }
    set_icon(window, core.config.icon);
    gtk_container_add(GTK_CONTAINER(widget), content);
    // &core is kept by the signal, so core must outlive the window.
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &core);
    core.window = widget;
}

}  // namespace shell::detail
