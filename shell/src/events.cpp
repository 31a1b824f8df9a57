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

std::vector<EventHub::Dispatch> EventHub::dispatches(std::string_view event,
                                                     std::string_view payload_json) const {
    std::vector<Dispatch> out;
    const std::string name = json_string(event);
    for (const auto& l : m_listeners) {
        if (l.event != event) continue;
        std::string record;
        record.reserve(name.size() + payload_json.size() + 48);
        record.append("{\"event\":").append(name).append(",\"id\":").append(std::to_string(l.id));
        record.append(",\"payload\":").append(payload_json).append("}");
        out.push_back({l.handler, std::move(record)});
    }
    return out;
}

namespace {

constexpr const char* DISPATCH = "window.__ZARVO__.__dispatch(handler, JSON.parse(record));";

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
    // GVariant strings must be UTF-8; a payload that is not is no JSON text either.
    if (!g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr))
        return;
    for (const auto& d : core.events.dispatches(event, payload_json)) {
        // One unchanging body, which the page compiles once; the record comes as an argument and
        // is parsed as JSON, never run as code. Calls reach the page in the order they are made.
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "handler", "d", static_cast<double>(d.handler));
        g_variant_dict_insert(&arguments, "record", "s", d.record.c_str());
        webkit_web_view_call_async_javascript_function(core.view, DISPATCH, -1,
                                                       g_variant_dict_end(&arguments), nullptr,
                                                       nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace shell::detail
