#include "wallet-core/json_text.hpp"

namespace zarvo_wallet_core {

std::string compact(const base::json::Value& value) {
    return value.dump(-1, ' ', false, base::json::Value::error_handler_t::replace);
}

}  // namespace zarvo_wallet_core
