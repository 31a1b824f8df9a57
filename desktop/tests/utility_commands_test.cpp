// "wallet_copy_address" and "wallet_open_explorer" against fake system tools: small scripts that
// log their arguments and input next to themselves and end as the test chooses.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend_replies.hpp"
#include "base/process.hpp"
#include "desktop/commands.hpp"
#include "host_fixture.hpp"
#include "zarvo_testing/signed_journal.hpp"

namespace desktop {
namespace {

using zarvo_testing::must;
using zarvo_wallet_core::LocalStatus;
using zarvo_wallet_core::WalletCore;
namespace fs = std::filesystem;
namespace zarvo = zarvo_wallet_core::zarvo;

/// Script lines that log the tool's arguments, one a line, to the file beside it ending in
/// ".args", and its input to the one ending in ".input".
constexpr std::string_view LOG_ARGUMENTS =
    R"(for a in "$@"; do printf '%s\n' "$a"; done > "$0.args")";
// The command to test writes the address to the tool's input; `cat` here reads all of it, so the
// ".input" file holds the full text only if the tool consumed everything.
constexpr std::string_view LOG_INPUT = R"(cat > "$0.input")";

// Builds throwaway shell tools under the test directory and hands commands an application handle
// whose tool table points at them.
class UtilityCommandsTest : public HostTest {
  protected:
    /// An executable script in the test directory running `lines`; its path.
    fs::path tool(std::string_view name, std::vector<std::string_view> lines) {
        // Every tool lands in one shared directory, and create_directories does nothing when it
        // already exists, so repeated calls within a test are fine.
        const fs::path dir = m_dir / "tools";
        fs::create_directories(dir);
        // The script runs under /bin/sh, where $0 is the script's own path, so the log lines above
        // write ".args" and ".input" files next to the script.
        std::string script = "#!/bin/sh\n";
        for (const auto line : lines) script.append(line).append("\n");
        // Mode 0755 makes the script executable, so the command can start it like a real platform
        // tool.
        zarvo_testing::plant_file(dir / name, script, 0755);
        return dir / name;
    }

    /// The application handle with the clipboard and browser tools replaced as the platform's
    /// table has them: no arguments for the clipboard, the address alone for the browser.
    App with_tools(const fs::path& clipboard, const fs::path& browser) {
        // Starts from the real platform table, so every tool other than these two keeps its entry;
        // slots are indexed by the enum value.
        m_tools = base::platform_tools();
        m_tools[static_cast<std::size_t>(base::Tool::clipboard)] = {clipboard, {}};
        m_tools[static_cast<std::size_t>(base::Tool::browser)] = {browser, {"{0}"}};
        App out = app();
        // The handle points at the fixture's single table, so each with_tools call rewrites the
        // table that handles from earlier calls also see.
        out.tools = &m_tools;
        return out;
    }

    // A fresh unit per command; the clipboard test expects the admission load to be back at zero
    // after each command.
    updater::Unit unit() { return must(updater::Unit::enter(host().admission())); }

    // For example, tool ".../tools/clip1" and ".args" give ".../tools/clip1.args". No file means
    // the script never reached that log line or was never started, which differs from an empty
    // log.
    static std::optional<std::string> logged(const fs::path& tool, std::string_view what) {
        const fs::path file = tool.string() + std::string(what);
        if (!fs::exists(file)) return std::nullopt;
        return zarvo_testing::file_text(file);
    }

    // Owned here so that the pointer stored in each App stays valid for the whole test.
    base::ToolTable m_tools;
};

// The copy succeeds only when the tool reads the whole address and exits 0; dying, a non-zero
// exit, partial or no reading, and a failed start all give "CLIPBOARD_FAILED".
TEST_F(UtilityCommandsTest, ClipboardGetsExactlyTheAddressOrTheCommandFails) {
    struct Case {
        const char* name;
        std::vector<std::string_view> lines;  // none: the program does not exist
        bool copied;
    };
    const Case cases[] = {
        {"reads everything and exits 0", {LOG_ARGUMENTS, LOG_INPUT}, true},
        {"exits 1", {LOG_ARGUMENTS, LOG_INPUT, "exit 1"}, false},
        {"dies before reading its input", {"kill -KILL $$"}, false},
        {"dies after reading part of it", {R"(head -c 4 > "$0.input")", "kill -KILL $$"}, false},
        // The address fits in the pipe, where it once lay unread while the tool exited with 0.
        {"exits 0 without reading its input", {LOG_ARGUMENTS}, false},
        {"exits 0 after reading part of it",
         {R"(dd bs=1 count=4 status=none > "$0.input")"},
         false},
        {"cannot be started", {}, false},
    };
    signed_in_host();
    const std::string address = *host().view()->wallet.address;
    // Each case gets its own numbered script, so log files left by an earlier case cannot satisfy
    // a later one.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This path is never created, so starting the clipboard tool fails.
        const fs::path clipboard = c.lines.empty() ? m_dir / "no-such-tool"
                                                   : tool("clip" + std::to_string(++made), c.lines);
        // The browser points at a missing path, so any use of it would fail instead of opening
        // something.
        const App app = with_tools(clipboard, "/nonexistent");
        const auto copied = commands::wallet_copy_address(app, unit());
        EXPECT_EQ(copied.has_value(), c.copied);
        if (c.copied) {
            EXPECT_EQ(logged(clipboard, ".input"), address);
            // With no arguments the loop runs zero times but the redirect still creates the file,
            // so an empty string is expected rather than no file.
            EXPECT_EQ(logged(clipboard, ".args"), "");
        } else {
            EXPECT_EQ(copied.error(), "CLIPBOARD_FAILED");
        }
        // Checked after every case, successful or not: the admission load is back at zero.
        EXPECT_EQ(host().admission()->load(), 0u);
    }
}

// When the host is locked there is no wallet, so the command fails before starting the tool; the
// missing ".args" file shows the script never ran.
TEST_F(UtilityCommandsTest, ClipboardWithoutAWalletStartsNothing) {
    locked_host();
    const fs::path clipboard = tool("clip", {LOG_ARGUMENTS, LOG_INPUT});
    const auto copied =
        commands::wallet_copy_address(with_tools(clipboard, "/nonexistent"), unit());
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), "NO_WALLET");
    EXPECT_FALSE(logged(clipboard, ".args"));
}

TEST_F(UtilityCommandsTest, ToolsGetNoDescriptorOfTheWalletAndNoEventIsSent) {
    signed_in_host();
    const fs::path clipboard =
        tool("clip", {R"(for f in /proc/$$/fd/*; do readlink "$f"; done > "$0.fds")", LOG_INPUT});
    const auto revision = host().view()->revision;
    ASSERT_TRUE(commands::wallet_copy_address(with_tools(clipboard, "/nonexistent"), unit()));
    const auto descriptors = logged(clipboard, ".fds");
    ASSERT_TRUE(descriptors);
    // The input arrives over a pipe, so one inherited descriptor must be a pipe.
    EXPECT_NE(descriptors->find("pipe:"), std::string::npos) << *descriptors;
    EXPECT_EQ(descriptors->find("wallet.lock"), std::string::npos) << *descriptors;
    // The command's own view raised the revision; nothing was sent.
    EXPECT_EQ(host().view()->revision, revision + 2);
    // The copy must not emit any platform event.
    EXPECT_TRUE(m_platform->events().empty());
}

TEST_F(UtilityCommandsTest, ExplorerOpensTheConfirmedTransactionsPage) {
    // "0x" followed by 64 lower-case digits: 66 characters in all.
    const std::string lower = "0x" + std::string(64, 'c');
    const std::string upper = "0xABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    const std::string id = zarvo_wallet_core::backend::operation_id('1');
    const std::string other = zarvo_wallet_core::backend::operation_id('2');

    signed_in_host();
    // Keeps the token the sign-in set up, so private_token can put it back after a case run
    // through `normal` has cleared it.
    const auto token = with_core([](WalletCore& core) { return Probe::zarvo(core).token; });
    const auto zarvo_profile = zarvo::ProfileZ{1, 263031, *token, "Z", 4, s_owner};
    // The private-token state: ready or not, with these operations.
    const auto private_token = [&](bool ready, std::vector<zarvo::OperationZ> operations) {
        // ready and operations are copied because the returned lambda is stored in a Case after
        // this call returns; token and zarvo_profile are captured by reference and live until the
        // test ends.
        return [&, ready, operations](WalletCore& core) {
            auto& state = Probe::zarvo(core);
            state.token = token;
            // An empty profile is the "no snapshot yet" case: the operation is there, but the
            // explorer stays unavailable.
            state.profile = ready ? std::optional(zarvo_profile) : std::nullopt;
            state.operations = operations;
        };
    };
    const auto operation = [&](std::string of, LocalStatus status,
                               std::optional<std::string> hash) {
        auto out = zarvo_wallet_core::backend::operation(
            of, status, zarvo::Direction::Outgoing, s_owner, std::string(zarvo_testing::PAYEE));
        // Replaces the operation's hash with the case's text, or with none.
        out.transaction_hash = std::move(hash);
        return out;
    };
    // The normal state: the private-token flag cleared, the journal holding these records.
    const auto normal = [&](std::vector<zarvo_wallet_core::Record> records) {
        return [&, records](WalletCore& core) {
            Probe::zarvo(core).token.reset();
            Probe::records(core) = records;
        };
    };
    // The first native record is confirmed, while saved_native, built from index 1, is left
    // unconfirmed.
    const auto native = zarvo_testing::confirmed(zarvo_testing::native_record(signer(), 0));
    const auto group = zarvo_testing::confirmed(
        zarvo_testing::private_record(signer(), zarvo_testing::signed_group('a'), 0));
    const auto saved_native = zarvo_testing::native_record(signer(), 1);

    struct Case {
        const char* name;
        std::function<void(WalletCore&)> arrange;
        std::string operation_id;
        std::optional<std::string> hash;  // none: "EXPLORER_UNAVAILABLE"
    };
    // Length cases: lower.substr(0, 65) is "0x" plus 63 digits, lower + "c" has 65 digits,
    // substr(0, 65) + "g" has 64 digits ending in 'g', and "0X" plus lower.substr(2) keeps all 64
    // digits behind an upper-case prefix.
    const Case cases[] = {
        {"confirmed", private_token(true, {operation(id, LocalStatus::Confirmed, lower)}), id,
         lower},
        {"upper-case digits are kept",
         private_token(true, {operation(id, LocalStatus::Confirmed, upper)}), id, upper},
        {"63 digits",
         private_token(true, {operation(id, LocalStatus::Confirmed, lower.substr(0, 65))}), id,
         std::nullopt},
        {"65 digits", private_token(true, {operation(id, LocalStatus::Confirmed, lower + "c")}), id,
         std::nullopt},
        {"a digit that is not hexadecimal",
         private_token(true, {operation(id, LocalStatus::Confirmed, lower.substr(0, 65) + "g")}),
         id, std::nullopt},
        {"upper-case prefix",
         private_token(true, {operation(id, LocalStatus::Confirmed, "0X" + lower.substr(2))}), id,
         std::nullopt},
        {"no hash", private_token(true, {operation(id, LocalStatus::Confirmed, std::nullopt)}), id,
         std::nullopt},
        {"the first entry with the id decides",
         private_token(true, {operation(id, LocalStatus::Submitted, std::nullopt),
                              operation(id, LocalStatus::Confirmed, lower)}),
         id, std::nullopt},
        {"another id", private_token(true, {operation(other, LocalStatus::Confirmed, lower)}), id,
         std::nullopt},
        {"no snapshot yet", private_token(false, {operation(id, LocalStatus::Confirmed, lower)}),
         id, std::nullopt},
        {"confirmed native transfer", normal({group, native}), native.operation_id(),
         native.expected_hash},
        {"confirmed group transfer", normal({group, native}), group.operation_id(), std::nullopt},
        {"native transfer not confirmed", normal({saved_native}), saved_native.operation_id(),
         std::nullopt},
        {"signed out",
         [&](WalletCore& core) {
             // Sets up a state that would otherwise succeed, then removes access, so only signing
             // out explains the failure.
             private_token(true, {operation(id, LocalStatus::Confirmed, lower)})(core);
             Probe::clear_access(core);
         },
         id, std::nullopt},
        {"locked",
         [&](WalletCore& core) {
             private_token(true, {operation(id, LocalStatus::Confirmed, lower)})(core);
             core.lock();
         },
         id, std::nullopt},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases run against the same core in order; the signed-out and locked cases come last
        // because no arrangement shown restores access or unlocks.
        with_core(c.arrange);
        // A fresh browser script per case, so a missing ".args" file means this case started no
        // browser.
        const fs::path browser = tool("open" + std::to_string(++made), {LOG_ARGUMENTS});
        const auto opened = commands::wallet_open_explorer(with_tools("/nonexistent", browser),
                                                           unit(), c.operation_id);
        EXPECT_EQ(opened.has_value(), c.hash.has_value());
        if (c.hash) {
            // The browser receives one argument, the explorer URL, which LOG_ARGUMENTS writes on a
            // single line ending in a newline.
            EXPECT_EQ(logged(browser, ".args"),
                      "https://explorer.zarvo.network/tx/" + *c.hash + "\n");
        } else {
            EXPECT_EQ(opened.error(), "EXPLORER_UNAVAILABLE");
            EXPECT_FALSE(logged(browser, ".args"));
        }
    }
    // Across all cases, the explorer command must not emit any platform event.
    EXPECT_TRUE(m_platform->events().empty());
}

TEST_F(UtilityCommandsTest, ExplorerFailsWhenTheBrowserToolDoes) {
    const std::string id = zarvo_wallet_core::backend::operation_id('1');
    signed_in_host();
    with_core([&](WalletCore& core) {
        auto& state = Probe::zarvo(core);
        state.profile = zarvo::ProfileZ{1, 263031, *state.token, "Z", 4, s_owner};
        state.operations = {zarvo_wallet_core::backend::operation(
            id, LocalStatus::Confirmed, zarvo::Direction::Outgoing, s_owner,
            std::string(zarvo_testing::PAYEE))};
    });
    const fs::path failing = tool("open", {LOG_ARGUMENTS, "exit 1"});
    // Two different failures: a browser that starts but exits 1, and one that cannot be started.
    for (const fs::path& browser : {failing, m_dir / "no-such-tool"}) {
        SCOPED_TRACE(browser);
        const auto opened =
            commands::wallet_open_explorer(with_tools("/nonexistent", browser), unit(), id);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), "EXPLORER_UNAVAILABLE");
    }
    // The failing script did run, so its error comes from its exit status and not from a failed
    // start.
    EXPECT_TRUE(logged(failing, ".args"));
}

}  // namespace
}  // namespace desktop
