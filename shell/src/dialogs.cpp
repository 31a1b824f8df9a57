/*
 * Shows native GTK file choosers and hands each answer to a one-shot sender. show_file_dialog
 * builds a modal chooser, stores its sender in core.dialogs keyed by the dialog, connects
 * on_response and shows it. on_response sends the picked path (or URI), or an empty choice on any
 * other response, then erases the entry and drops the dialog's reference. close_file_dialogs takes
 * the whole map and destroys each dialog with its sender unsent.
 */
#include "core.hpp"

namespace shell::detail {
namespace {

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
    auto& core = *static_cast<Core*>(data);
    auto* dialog = GTK_FILE_CHOOSER_NATIVE(native);
    auto it = core.dialogs.find(dialog);
    // No entry means close_file_dialogs has already taken this dialog and released its reference,
    // so nothing is sent or unreferenced twice.
    if (it == core.dialogs.end()) return;
    // Left default-constructed for cancel, close or any non-accept response, and when the chooser
    // returns no file.
    FileChoice choice;
    if (response == GTK_RESPONSE_ACCEPT) {
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        if (file) {
            char* path = g_file_get_path(file);
            // A file with no local path is reported by its URI instead; whichever string was used
            // is the one g_free releases.
            char* text = path ? path : g_file_get_uri(file);
            if (text) choice = std::string(text);
            g_free(text);
            g_object_unref(file);
        }
    }
    it->second.send(std::move(choice));
    // Erased before the unref so the map never keys on a dialog whose last reference is gone.
    core.dialogs.erase(it);
    g_object_unref(dialog);
}

}  // namespace

void show_file_dialog(Core& core, GtkFileChooserAction action, const FileDialog& request,
                      OneShot<FileChoice>::Sender sender) {
    // Without a window the application is ending; dropping the sender closes the channel.
    if (!core.window) return;
#if ZARVO_AUTOMATION
    if (auto answer = automation_file_answer(core)) {
        sender.send(std::move(answer));
        return;
    }
#endif
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), GTK_WINDOW(core.window), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (!request.extensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter_name.c_str());
        for (const auto& extension : request.extensions) {
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.default_name.empty()) {
            gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
        }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Stored before the signal is connected and the dialog shown, so on_response always finds the
    // sender.
    core.dialogs.emplace(dialog, std::move(sender));
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), &core);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void close_file_dialogs(Core& core) {
    // Each sender is dropped unsent, so every waiting command learns that no answer comes.
    auto open = std::move(core.dialogs);
    // A moved-from map is only valid but unspecified, so it is cleared to leave core.dialogs
    // surely empty.
    core.dialogs.clear();
    for (auto& [dialog, sender] : open) {
        // Destroying ends the dialog, and the unref drops the creation reference that on_response
        // would otherwise have released.
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
        g_object_unref(dialog);
    }
}

}  // namespace shell::detail
