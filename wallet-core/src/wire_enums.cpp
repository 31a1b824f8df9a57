/*
 * Maps the wire enums Kind and RemoteStatus to and from their JSON names, using one ordered name
 * table per enum for both reading and writing.
 */
#include "wallet-core/wire_enums.hpp"

#include <array>

#include "record_io.hpp"

namespace zarvo_wallet_core::wire {

namespace {

constexpr base::Code INVALID_KIND = "invalid Kind";
constexpr base::Code INVALID_REMOTE_STATUS = "invalid RemoteStatus";

// In enumerator order.
constexpr std::array<std::string_view, 2> KIND_NAMES = {"native", "private"};
// Unlike LOCAL_STATUS_NAMES there is no saved entry, so the same name sits at a different index
// here than in the local status table.
constexpr std::array<std::string_view, 5> REMOTE_STATUS_NAMES = {"queued", "submitted", "unknown",
                                                                 "confirmed", "failed"};

}  // namespace

std::string_view name(Kind kind) {
    // at throws std::out_of_range for an enumerator with no table entry.
    return KIND_NAMES.at(static_cast<std::size_t>(kind));
}

std::string_view name(RemoteStatus status) {
    return REMOTE_STATUS_NAMES.at(static_cast<std::size_t>(status));
}

base::Result<Kind> read_kind(const base::json::Value& v) {
    // The reader accepts the forms named by NameOrUnitObject, and to_json below writes the plain
    // name.
    return record_io::enumeration<Kind>(v, KIND_NAMES, record_io::EnumForm::NameOrUnitObject,
                                        INVALID_KIND);
}

base::Result<RemoteStatus> read_remote_status(const base::json::Value& v) {
    return record_io::enumeration<RemoteStatus>(
        v, REMOTE_STATUS_NAMES, record_io::EnumForm::NameOrUnitObject, INVALID_REMOTE_STATUS);
}

base::json::Value to_json(Kind kind) {
    return name(kind);
}

base::json::Value to_json(RemoteStatus status) {
    return name(status);
}

}  // namespace zarvo_wallet_core::wire
