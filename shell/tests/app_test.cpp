/*
 * Checks that App::run with neither DISPLAY nor WAYLAND_DISPLAY set fails with DISPLAY_UNAVAILABLE
 * before the setup hook is ever called.
 */
#include "shell/app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(App, WithoutADisplayRunFailsBeforeTheSetupHook) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    bool setup_ran = false;
    shell::AppConfig config;
    config.setup = [&](shell::App&) -> base::Status {
        setup_ran = true;
        return {};
    };
    shell::App app(std::move(config));
    const auto status = app.run(0, nullptr);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), "DISPLAY_UNAVAILABLE");
    EXPECT_FALSE(setup_ran);
}

}  // namespace
