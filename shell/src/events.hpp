#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

/// The page's event listeners and the scripts that deliver one emit to them. Main thread only.
class EventHub {
  public:
    /// Registers page handler `handler` for `event`; returns the new listener's event id.
    std::uint64_t listen(std::string event, std::uint64_t handler);

    /// Removes the listener `event_id` of `event`; nothing when there is none.
    void unlisten(std::string_view event, std::uint64_t event_id);

    /// Forgets every listener: their handlers belonged to a document that is gone.
    void clear() { m_listeners.clear(); }

    /// What one listener is handed: its page handler and the record {"event", "id", "payload"}
    /// as JSON text.
    struct Dispatch {
        std::uint64_t handler;
        std::string record;
    };

    /// One dispatch per listener of `event`, in the order they listened.
    [[nodiscard]] std::vector<Dispatch> dispatches(std::string_view event,
                                                   std::string_view payload_json) const;

  private:
    struct Listener {
        std::string event;
        std::uint64_t id;
        std::uint64_t handler;
    };
    std::vector<Listener> m_listeners;  // in listen order
    std::uint64_t m_next_id = 1;
};

}  // namespace shell::detail
