#include "events.hpp"

#include <algorithm>

#include "core.hpp"
#include "json_text.hpp"

namespace shell::detail {

std::uint64_t EventHub::listen(std::string event, std::uint64_t handler) {
    const std::uint64_t id = m_next_id++;
    m_listeners.push_back({std::move(event), id, handler});
    return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t event_id) {
    std::erase_if(m_listeners,
                  [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

std::vector<std::string> EventHub::dispatch_scripts(std::string_view event,
                                                    std::string_view payload_json) const {
    std::vector<std::string> scripts;
    const std::string name = json_string(event);
    for (const auto& l : m_listeners) {
        if (l.event != event) continue;
        std::string record = "{\"event\":" + name + ",\"id\":" + std::to_string(l.id) +
                             ",\"payload\":" + std::string(payload_json) + "}";
        scripts.push_back("window.__ZARVO__.__dispatch(" + std::to_string(l.handler) +
                          ",JSON.parse(" + json_string(record) + "));");
    }
    return scripts;
}

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document numbers its handlers afresh; the old listeners would reach the new ones.
    if (event == WEBKIT_LOAD_COMMITTED) {
        start_trace("committed");
        static_cast<Core*>(data)->events.clear();
    }
}

}  // namespace

void forget_listeners_on_new_document(Core& core, WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &core);
}

void deliver_event(Core& core, std::string_view event, std::string_view payload_json) {
    if (!core.view) return;
    for (const auto& script : core.events.dispatch_scripts(event, payload_json)) {
        // Evaluations reach the page in the order they are made.
        webkit_web_view_evaluate_javascript(core.view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

}  // namespace shell::detail
