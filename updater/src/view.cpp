#include "updater/view.hpp"

#include "base/json.hpp"

namespace updater {

std::string_view status_text(UpdateStatus status) {
    switch (status) {
        case UpdateStatus::idle:
            return "idle";
        case UpdateStatus::checking:
            return "checking";
        case UpdateStatus::up_to_date:
            return "upToDate";
        case UpdateStatus::available:
            return "available";
        case UpdateStatus::downloading:
            return "downloading";
        case UpdateStatus::installing:
            return "installing";
        case UpdateStatus::error:
            return "error";
    }
    return "error";
}

std::string to_json(const UpdaterView& view) {
    base::json::Value out = base::json::Value::object();
    out["status"] = status_text(view.status);
    out["currentVersion"] = view.current_version;
    out["channel"] = view.channel;
    if (view.version) out["version"] = *view.version;
    if (view.notes) out["notes"] = *view.notes;
    if (view.downloaded) out["downloaded"] = *view.downloaded;
    if (view.total) out["total"] = *view.total;
    if (view.error) out["error"] = *view.error;
    // Texts reach the view only from strict JSON and fixed literals, so nothing is replaced in
    // practice; the replacing handler keeps the writer from throwing.
    return std::string(out.dump(-1, ' ', false, base::json::Value::error_handler_t::replace));
}

}  // namespace updater
