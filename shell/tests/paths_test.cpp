/*
 * Tests app_data_dir. One plain path component is joined below GLib's user data directory. Empty,
 * dot, dot-dot, slash-bearing or NUL-bearing identifiers give APP_DATA_DIR_UNAVAILABLE.
 */
#include "shell/paths.hpp"

#include <glib.h>
#include <gtest/gtest.h>

namespace {

TEST(AppDataDir, IsTheIdentifierBelowTheUserDataDirectory) {
    const auto dir = shell::app_data_dir("ru.brastelo.zarvo");
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, std::filesystem::path(g_get_user_data_dir()) / "ru.brastelo.zarvo");
}

TEST(AppDataDir, RefusesIdentifiersThatAreNotOneComponent) {
    const std::string ids[] = {"", ".", "..", "a/b", "/abs", std::string("a\0b", 3)};
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        const auto dir = shell::app_data_dir(id);
        ASSERT_FALSE(dir.has_value());
        EXPECT_EQ(dir.error(), "APP_DATA_DIR_UNAVAILABLE");
    }
}

}  // namespace
