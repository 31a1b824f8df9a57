// Started by the tuning test with an environment of its choosing and no display. It runs the
// application, which sets the tuning of its web processes and then fails for want of a display,
// and then the platform's browser tool, replaced by one that prints its environment. Writes the
// two variables of the tuning as this process has them ("-" for unset), a line break and the
// tool's output.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "base/process.hpp"
#include "shell/app.hpp"

namespace {

std::string value_of(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "-";
}

}  // namespace

int main() {
    shell::AppConfig config;
    shell::App app(std::move(config));
    const auto ran = app.run(0, nullptr);
    if (ran || ran.error() != "DISPLAY_UNAVAILABLE") return 2;
    base::ToolTable tools = base::platform_tools();
    auto& browser = tools[static_cast<std::size_t>(base::Tool::browser)];
    browser = {"/usr/bin/env", {"-0"}};
    const std::array<std::string_view, 1> url{"https://explorer.zarvo.network/tx/0x00"};
    const auto opened =
        base::run_tool(browser, url, {base::Stream::null, base::Stream::pipe, base::Stream::null});
    if (!opened) return 3;
    const std::string out =
        value_of("WEBKIT_DISABLE_COMPOSITING_MODE") + " " + value_of("Malloc") + "\n" + opened->out;
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 4;
}
