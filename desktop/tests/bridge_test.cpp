/*
 * Tests the command bridge, in two parts. The first is name matching: each of the seventeen names
 * maps to the command whose enum value is its position, and anything else is not handled. The
 * second is the handler's path for a call: arguments are decoded first, then the admission word is
 * checked, then the body either answers at once or is held as a task in the fixture's executor. A
 * wallet command's admission unit stays counted until its task ends and is given back before the
 * answer. Updater commands go to the updater without admission. BridgeTest records each answer in
 * a slot of fakes::Answers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/bridge.hpp"
#include "desktop/commands.hpp"
#include "host_fixture.hpp"

namespace desktop {
namespace {

using fakes::Answer;
using Kind = Answer::Kind;

// The rejection texts for a missing updater and for a closed admission word.
constexpr std::string_view NO_UPDATER = R"({"code":"UPDATER_UNAVAILABLE"})";
constexpr std::string_view CLOSED = R"({"code":"UPDATE_IN_PROGRESS"})";

// The array's order must be the enum's order, since each name's index is compared with its
// command's value.
TEST(CommandNameTest, MatchesExactlyTheSeventeenNames) {
    constexpr std::string_view names[] = {
        "wallet_state",        "wallet_create",        "wallet_import",  "wallet_export",
        "wallet_unlock",       "wallet_lock",          "wallet_login",   "wallet_refresh",
        "wallet_prepare",      "wallet_cancel_draft",  "wallet_confirm", "wallet_activity",
        "wallet_copy_address", "wallet_open_explorer", "updater_state",  "updater_check",
        "updater_install",
    };
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const auto command = match_command(names[i]);
        ASSERT_TRUE(command);
        EXPECT_EQ(static_cast<std::size_t>(*command), i);
        EXPECT_EQ(command_name(*command), names[i]);
    }
}

// Each miss is one byte off a real name, a prefix, an extension, a case change, empty, or a shell
// command that the bridge must leave alone.
TEST(CommandNameTest, NearMissesAreNotCommands) {
    const std::string_view misses[] = {
        "wallet_statf",           // twelve bytes, only the last differs
        "wallet_stat",            // eleven bytes, a prefix
        "wallet_state ",          // a trailing space
        "Wallet_state",           // case
        "wallet_open_explorers",  // 21 bytes
        "wallet_loc",             // 10 bytes
        "",
        "plugin:event|listen",  // the shell's own command
        "plugin:event|emit",
        "updater_stat",
    };
    for (const std::string_view name : misses) {
        SCOPED_TRACE(std::string(name));
        EXPECT_FALSE(match_command(name));
    }
    // Twelve bytes: "wallet_lock" and a zero byte.
    EXPECT_FALSE(match_command(std::string_view("wallet_lock\0", 12)));
}

/// Calls made through the handler, with their answers.
class BridgeTest : public HostTest {
  protected:
    /// Invokes a command; returns its answer slot, or nothing when it was not handled.
    std::optional<std::size_t> call(std::string_view name, std::string_view arguments = "{}") {
        // Invokes the command on the fixture's app.
        return call_on(app(), name, arguments);
    }

    std::optional<std::size_t> call_on(const App& target, std::string_view name,
                                       std::string_view arguments = "{}") {
        // Each call gets a fresh responder tied to a new slot. The slot stays empty until the
        // command answers.
        auto [responder, slot] = m_answers.responder();
        // An unhandled name gives nothing, so a test can tell "not handled" apart from "answered".
        if (!invoke(target, name, arguments, std::move(responder))) return std::nullopt;
        return slot;
    }

    // A missing slot fails the case but still returns an empty Answer, so the checks that follow
    // can run.
    Answer answer(std::optional<std::size_t> slot) {
        EXPECT_TRUE(slot);
        return slot ? m_answers.at(*slot) : Answer{};
    }

    fakes::Answers m_answers;
};

TEST_F(BridgeTest, UnknownNamesAreNotHandled) {
    // Unknown names reach no body, so no task is queued.
    locked_host();
    EXPECT_FALSE(call("wallet_statf"));
    EXPECT_FALSE(call("plugin:event|listen"));
    EXPECT_EQ(m_tasks->held(), 0u);
}

TEST_F(BridgeTest, WalletStateAnswersTheViewAtOnceAsCompactJson) {
    Host& host = locked_host();
    // wallet_state ignores its arguments, even text that is not JSON.
    const Answer first = answer(call("wallet_state", "not even JSON"));
    EXPECT_EQ(first.kind, Kind::Resolved);
    const auto view = host.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->revision, 2u);
    // The answer carries revision 1, while the host's view now reads revision 2. So only the
    // revision is set back before requiring every other field to match.
    AppView expected = *view;
    expected.revision = 1;
    EXPECT_EQ(first.json, json_text(expected));
    EXPECT_EQ(m_tasks->held(), 0u);
}

TEST_F(BridgeTest, ArgumentsAreDecodedBeforeAdmission) {
    struct Case {
        std::string_view command;
        std::string_view arguments;
        /// The plain-text refusal, or empty when the arguments decode.
        std::string_view refusal;
    };
    constexpr std::string_view INPUT =
        R"({"kind":"native","recipient":"0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a","amount":"1"})";
    const std::string input = std::string(R"({"input":)") + std::string(INPUT) + "}";
    const std::string input_with_extra = std::string(R"({"input":)") +
                                         std::string(INPUT.substr(0, INPUT.size() - 1)) +
                                         R"(,"memo":"x"}})";
    // An empty refusal means the arguments decoded, so the call must then be refused by the closed
    // word. Extra top-level keys are accepted, but an extra key inside input is not. A null,
    // missing or blank accessCode decodes. wallet_export decodes even with a numeric password.
    const Case cases[] = {
        {"wallet_unlock", "{}", R"("command wallet_unlock: invalid argument password")"},
        {"wallet_unlock", R"({"password":null})",
         R"("command wallet_unlock: invalid argument password")"},
        {"wallet_unlock", R"({"password":5})",
         R"("command wallet_unlock: invalid argument password")"},
        {"wallet_unlock", R"({"password":"correct horse","extra":{"a":[1,null]}})", ""},
        {"wallet_create", "[]", R"("command wallet_create: invalid argument password")"},
        {"wallet_import", "not JSON", R"("command wallet_import: invalid argument password")"},
        {"wallet_create", R"({"password":""})", ""},
        {"wallet_login", "{}", ""},
        {"wallet_login", R"({"accessCode":null})", ""},
        {"wallet_login", R"({"accessCode":"  "})", ""},
        {"wallet_login", R"({"accessCode":5})",
         R"("command wallet_login: invalid argument accessCode")"},
        {"wallet_prepare", "{}", R"("command wallet_prepare: invalid argument input")"},
        {"wallet_prepare", R"({"input":null})",
         R"("command wallet_prepare: invalid argument input")"},
        {"wallet_prepare", input, ""},
        {"wallet_prepare", input_with_extra, R"("command wallet_prepare: invalid argument input")"},
        {"wallet_cancel_draft", R"({"draftId":7})",
         R"("command wallet_cancel_draft: invalid argument draftId")"},
        {"wallet_cancel_draft", R"({"draftId":"d","operationId":7})", ""},
        {"wallet_confirm", R"({"draft_id":"d"})",
         R"("command wallet_confirm: invalid argument draftId")"},
        {"wallet_confirm", R"({"draftId":"d"})", ""},
        {"wallet_open_explorer", R"({"operationId":null})",
         R"("command wallet_open_explorer: invalid argument operationId")"},
        {"wallet_open_explorer", R"({"operationId":"o"})", ""},
        {"wallet_export", R"({"password":5})", ""},
    };
    Host& host = locked_host();
    // Closed by an install: a decoded call is refused by the admission word, an undecodable one
    // by its arguments before the word is looked at.
    host.admission()->store_for_test(updater::Admission::CLOSED);
    // No refusal may take a unit or queue a task, so the word stays exactly CLOSED after each
    // call.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.arguments));
        const Answer got = answer(call(c.command, c.arguments));
        EXPECT_EQ(got.kind, Kind::Rejected);
        EXPECT_EQ(got.json, c.refusal.empty() ? CLOSED : c.refusal);
        EXPECT_EQ(m_tasks->held(), 0u);
        EXPECT_EQ(host.admission()->load(), updater::Admission::CLOSED);
    }
}

TEST_F(BridgeTest, EveryWalletCommandButStateIsRefusedWhileAnInstallRuns) {
    Host& host = locked_host();
    host.admission()->store_for_test(updater::Admission::CLOSED);
    constexpr std::string_view refused[] = {
        "wallet_export",   "wallet_lock",  "wallet_refresh",
        "wallet_activity", "wallet_login", "wallet_copy_address",
    };
    for (const std::string_view command : refused) {
        SCOPED_TRACE(std::string(command));
        EXPECT_EQ(answer(call(command)).json, CLOSED);
    }
    // wallet_state is answered even with the word closed.
    EXPECT_EQ(answer(call("wallet_state")).kind, Kind::Resolved);
    // 2^64 - 2, one below closed, is refused like a closed word.
    host.admission()->store_for_test(updater::Admission::CLOSED - 1);
    EXPECT_EQ(answer(call("wallet_activity")).json, CLOSED);
    // Reopened after a failed install: admitted again.
    host.admission()->store_for_test(0);
    // With the word open, the call reaches its body, which answers LOCKED because the host is
    // locked.
    EXPECT_EQ(answer(call("wallet_activity")).json, R"({"code":"LOCKED"})");
    EXPECT_EQ(m_tasks->held(), 0u);
}

TEST_F(BridgeTest, ATaskCommandKeepsItsUnitCountedUntilTheTaskEnds) {
    Host& host = locked_host();
    // wallet_unlock runs as a task, so its slot holds no answer until the task runs, and the word
    // counts one unit meanwhile.
    const auto slot = call("wallet_unlock", R"({"password":"correct horse battery"})");
    ASSERT_TRUE(slot);
    EXPECT_EQ(m_answers.at(*slot).kind, Kind::None);
    EXPECT_EQ(m_tasks->held(), 1u);
    EXPECT_EQ(host.admission()->load(), 1u);
    // An install cannot close the word meanwhile.
    EXPECT_EQ(updater::InstallGuard::close(host.admission()).error(), "UPDATE_BUSY");

    EXPECT_TRUE(m_tasks->run_one());
    // No key file to read.
    EXPECT_EQ(m_answers.at(*slot).json, R"({"code":"cannot open regular file"})");
    // The task's end gives the unit back, and the word returns to 0.
    EXPECT_EQ(host.admission()->load(), 0u);

    // A task dropped unrun gives its unit back and leaves its call to the shell.
    const auto dropped = call("wallet_refresh");
    EXPECT_EQ(host.admission()->load(), 1u);
    m_tasks->drop_all();
    EXPECT_EQ(host.admission()->load(), 0u);
    EXPECT_EQ(answer(dropped).kind, Kind::Dropped);
}

/// Records the admission word as it stands when the call is answered.
class WordAtAnswer final : public Responder::Sink {
  public:
    WordAtAnswer(std::shared_ptr<updater::Admission> word, std::optional<std::uint64_t>& seen)
        : m_word(std::move(word)), m_seen(seen) {}
    void resolve(std::string) override { m_seen = m_word->load(); }
    void reject(std::string) override { m_seen = m_word->load(); }

  private:
    std::shared_ptr<updater::Admission> m_word;
    std::optional<std::uint64_t>& m_seen;
};

// A seen value of 0 proves that the unit is released before the answer, whether a command answers
// on the main thread or from a task that run_all runs.
TEST_F(BridgeTest, EveryCommandIsCountedOutBeforeItAnswers) {
    struct Case {
        std::string_view command;
        std::string_view arguments;
    };
    const Case cases[] = {
        {"wallet_export", "{}"},
        {"wallet_unlock", R"({"password":"correct horse battery"})"},
        {"wallet_lock", "{}"},
        {"wallet_login", "{}"},
        {"wallet_refresh", "{}"},
        {"wallet_prepare",
         R"({"input":{"kind":"native","recipient":"0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a","amount":"1"}})"},
        {"wallet_cancel_draft", R"({"draftId":"d"})"},
        {"wallet_confirm", R"({"draftId":"d"})"},
        {"wallet_activity", "{}"},
        {"wallet_copy_address", "{}"},
        {"wallet_open_explorer", R"({"operationId":"o"})"},
    };
    Host& host = locked_host();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command));
        std::optional<std::uint64_t> seen;
        ASSERT_TRUE(invoke(app(), c.command, c.arguments,
                           Responder(std::make_unique<WordAtAnswer>(host.admission(), seen))));
        m_tasks->run_all();
        ASSERT_TRUE(seen);
        EXPECT_EQ(*seen, 0u);
    }
}

TEST_F(BridgeTest, MainThreadCommandsAnswerBeforeTheHandlerReturns) {
    // On a signed-in host, both commands answer before the handler returns, so no task is held and
    // no unit stays counted.
    Host& host = signed_in_host();
    EXPECT_EQ(answer(call("wallet_activity")).json, "null");
    EXPECT_EQ(answer(call("wallet_confirm", R"({"draftId":"d"})")).json,
              R"({"code":"DRAFT_NOT_FOUND"})");
    EXPECT_EQ(m_tasks->held(), 0u);
    EXPECT_EQ(host.admission()->load(), 0u);
    // Once the core is poisoned, even wallet_state answers CORE_UNAVAILABLE.
    poison();
    EXPECT_EQ(answer(call("wallet_activity")).json, R"({"code":"CORE_UNAVAILABLE"})");
    EXPECT_EQ(answer(call("wallet_state")).json, R"({"code":"CORE_UNAVAILABLE"})");
}

/// An updater that answers fixed texts and records the host it was given.
class FixedUpdater final : public UpdaterHost {
  public:
    base::Result<std::string> state() override { return std::string(R"({"status":"idle"})"); }
    base::Result<std::string> check() override {
        return std::unexpected(base::Code{"UPDATE_CHECK_FAILED"});
    }
    base::Result<std::string> install(std::shared_ptr<Host> host) override {
        installed_on = std::move(host);
        return std::string(R"({"status":"error"})");
    }
    std::shared_ptr<Host> installed_on;
};

TEST_F(BridgeTest, UpdateCommandsGoToTheUpdaterWithoutAdmission) {
    Host& host = locked_host();
    // The fixture's app has no updater, so both commands answer UPDATER_UNAVAILABLE.
    EXPECT_EQ(answer(call("updater_state")).json, NO_UPDATER);
    EXPECT_EQ(answer(call("updater_install")).json, NO_UPDATER);

    auto updater = std::make_shared<FixedUpdater>();
    App with_updater = app();
    with_updater.updater = updater;
    // The word is closed, yet updater_state still answers: updater commands skip admission.
    host.admission()->store_for_test(updater::Admission::CLOSED);
    EXPECT_EQ(answer(call_on(with_updater, "updater_state")).json, R"({"status":"idle"})");

    const auto check = call_on(with_updater, "updater_check");
    const auto install = call_on(with_updater, "updater_install");
    // check and install both run as tasks, so two are held until run_all.
    EXPECT_EQ(m_tasks->held(), 2u);
    m_tasks->run_all();
    EXPECT_EQ(answer(check).json, R"({"code":"UPDATE_CHECK_FAILED"})");
    EXPECT_EQ(answer(install).json, R"({"status":"error"})");
    // The updater's install is given the very host the bridge serves.
    EXPECT_EQ(updater->installed_on.get(), &host);
}

}  // namespace
}  // namespace desktop
