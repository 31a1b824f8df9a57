/*
 * Turns JSON values into text. compact never fails because it replaces invalid UTF-8, while encode
 * reports a dump that throws as ENCODING_FAILED.
 */
#include "wallet-core/json_text.hpp"

namespace zarvo_wallet_core {

std::string compact(const base::json::Value& value) {
    return std::string(value.dump(-1, ' ', false, base::json::Value::error_handler_t::replace));
}

base::Result<std::string> encode(const base::json::Value& value) {
    try {
        return std::string(value.dump());
    } catch (const base::json::Value::exception&) {
        return std::unexpected(base::Code("ENCODING_FAILED"));
    }
}

}  // namespace zarvo_wallet_core
