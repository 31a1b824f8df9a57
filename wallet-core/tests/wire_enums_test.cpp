/*
 * Checks that the wire Kind and RemoteStatus enums read exactly their listed names, using the
 * shared check_enum_names helper from record_shape.hpp.
 */
#include "wallet-core/wire_enums.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "record_shape.hpp"

namespace zarvo_wallet_core::wire {
namespace {

TEST(WireEnums, KindNames) {
    const std::string_view names[] = {"native", "private"};
    test::check_enum_names<Kind>(read_kind, names, true);
}

TEST(WireEnums, RemoteStatusNames) {
    const std::string_view names[] = {"queued", "submitted", "unknown", "confirmed", "failed"};
    test::check_enum_names<RemoteStatus>(read_remote_status, names, true);
    // "saved" is a local status only.
    EXPECT_FALSE(read_remote_status(base::json::Value("saved")).has_value());
}

}  // namespace
}  // namespace zarvo_wallet_core::wire
