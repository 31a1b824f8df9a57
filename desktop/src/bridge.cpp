#include "desktop/bridge.hpp"

#include <array>
#include <type_traits>
#include <utility>

#include "base/json.hpp"
#include "base/secret.hpp"
#include "desktop/commands.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/wire_transfer.hpp"

namespace desktop {
namespace {

using base::json::Value;

/// The names, indexed by `Command`.
constexpr std::array<std::string_view, 17> NAMES = {
    "wallet_state",        "wallet_create",        "wallet_import",  "wallet_export",
    "wallet_unlock",       "wallet_lock",          "wallet_login",   "wallet_refresh",
    "wallet_prepare",      "wallet_cancel_draft",  "wallet_confirm", "wallet_activity",
    "wallet_copy_address", "wallet_open_explorer", "updater_state",  "updater_check",
    "updater_install",
};
constexpr std::size_t SHORTEST_NAME = 11;
constexpr std::size_t LONGEST_NAME = 20;

/// The page's argument objects are small; a larger text is not decoded.
constexpr std::size_t MAX_ARGUMENTS_BYTES = 1 << 20;

void reject_code(Responder responder, base::Code code) {
    std::move(responder).reject(json_text(UiError{code}));
}

/// Answers with the result's compact JSON (null for a command without a result; an update view
/// is already JSON text), or {"code": CODE}.
template <class T>
void answer(Responder responder, const base::Result<T>& result) {
    if (!result) return reject_code(std::move(responder), result.error());
    if constexpr (std::is_void_v<T>) {
        std::move(responder).resolve("null");
    } else if constexpr (std::is_same_v<T, std::string>) {
        std::move(responder).resolve(*result);
    } else {
        std::move(responder).resolve(json_text(*result));
    }
}

/// The argument object of one call, read once; its texts wipe themselves when dropped, since a
/// password may be among them.
class Arguments {
  public:
    Arguments(Command command, std::string_view text) : m_command(command) {
        auto parsed = base::json::parse_strict(text, MAX_ARGUMENTS_BYTES, "invalid arguments");
        if (parsed && parsed->is_object()) m_value = std::move(*parsed);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    /// A required string member, or nothing when it is missing, null or of another type.
    const base::json::String* text(std::string_view key) const {
        const Value* member = find(key);
        return member != nullptr && member->is_string()
                   ? &member->get_ref<const base::json::String&>()
                   : nullptr;
    }

    /// An optional string member: absent or null is no value; false when of another type.
    bool optional_text(std::string_view key, std::optional<std::string>& out) const {
        const Value* member = find(key);
        if (member == nullptr || member->is_null()) return true;
        if (!member->is_string()) return false;
        out = member->get<std::string>();
        return true;
    }

    const Value& value() const { return m_value; }

    /// The shell's own rejection: plain text naming the argument and the command.
    std::string refusal(std::string_view key) const {
        std::string text = "command ";
        text += command_name(m_command);
        text += ": invalid argument ";
        text += key;
        return zarvo_wallet_core::compact(Value(text));
    }

  private:
    const Value* find(std::string_view key) const {
        if (!m_value.is_object()) return nullptr;
        const auto it = m_value.find(key);
        return it == m_value.end() ? nullptr : &*it;
    }

    Command m_command;
    Value m_value;  // null when the text was not an object
};

/// Where a command's body runs: on the main thread before the handler returns, or as one task.
enum class Where { Now, Task };

/// Runs `job` (which answers the call) where the command runs; a task owns the job.
template <class Job>
void run_on(Where where, const App& app, Job job) {
    if (where == Where::Now) return job(app);
    app.tasks->post([app, job = std::move(job)]() mutable { job(app); });
}

/// Counts the command in, then runs its body with the unit and answers once the body has
/// given the unit back, so that nothing the page does after an answer finds the word held.
template <class Body>
void admitted(Where where, const App& app, Responder responder, Body body) {
    auto unit = updater::Unit::enter(app.host->admission());
    if (!unit) return reject_code(std::move(responder), unit.error());
    run_on(where, app,
           [responder = std::move(responder), unit = std::move(*unit),
            body = std::move(body)](const App& a) mutable {
               // A by-value unit lives until the end of the full expression of the call.
               auto result = body(a, std::move(unit));
               answer(std::move(responder), std::move(result));
           });
}

/// An update command: not counted in; refused when the application has no updater.
template <class Body>
void update_command(Where where, const App& app, Responder responder, Body body) {
    if (!app.updater) return reject_code(std::move(responder), commands::UPDATER_UNAVAILABLE);
    run_on(where, app,
           [responder = std::move(responder), body = std::move(body)](const App& a) mutable {
               answer(std::move(responder), body(*a.updater, a));
           });
}

/// A task command with a password, moved into a wiping buffer.
template <class Run>
void with_password(const App& app, const Arguments& arguments, Responder responder, Run run) {
    const base::json::String* text = arguments.text("password");
    if (text == nullptr) return std::move(responder).reject(arguments.refusal("password"));
    admitted(Where::Task, app, std::move(responder),
             [run, password = base::Secret(*text)](const App& a, updater::Unit u) mutable {
                 return run(a, std::move(u), std::move(password));
             });
}

/// A command with a required id argument (draft or operation).
template <class Run>
void with_id(Where where, const App& app, const Arguments& arguments, std::string_view key,
             Responder responder, Run run) {
    const base::json::String* text = arguments.text(key);
    if (text == nullptr) return std::move(responder).reject(arguments.refusal(key));
    admitted(where, app, std::move(responder),
             [run, id = std::string(*text)](const App& a, updater::Unit u) mutable {
                 return run(a, std::move(u), std::move(id));
             });
}

void dispatch(const App& app, Command command, std::string_view text, Responder responder) {
    using namespace commands;
    const Arguments arguments(command, text);
    switch (command) {
        case Command::WalletState:
            return answer(std::move(responder), wallet_state(app));
        case Command::WalletCreate:
            return with_password(app, arguments, std::move(responder), wallet_create);
        case Command::WalletImport:
            return with_password(app, arguments, std::move(responder), wallet_import);
        case Command::WalletExport:
            return admitted(Where::Task, app, std::move(responder), wallet_export);
        case Command::WalletUnlock:
            return with_password(app, arguments, std::move(responder), wallet_unlock);
        case Command::WalletLock:
            return admitted(Where::Now, app, std::move(responder), wallet_lock);
        case Command::WalletLogin: {
            std::optional<std::string> code;
            if (!arguments.optional_text("accessCode", code)) {
                return std::move(responder).reject(arguments.refusal("accessCode"));
            }
            return admitted(Where::Task, app, std::move(responder),
                            [code = std::move(code)](const App& a, updater::Unit u) mutable {
                                return wallet_login(a, std::move(u), std::move(code));
                            });
        }
        case Command::WalletRefresh:
            return admitted(Where::Task, app, std::move(responder), wallet_refresh);
        case Command::WalletPrepare: {
            auto input = zarvo_wallet_core::wire::read_transfer_input_argument(arguments.value());
            if (!input) return std::move(responder).reject(arguments.refusal("input"));
            return admitted(Where::Task, app, std::move(responder),
                            [input = std::move(*input)](const App& a, updater::Unit u) mutable {
                                return wallet_prepare(a, std::move(u), std::move(input));
                            });
        }
        case Command::WalletCancelDraft:
            return with_id(Where::Task, app, arguments, "draftId", std::move(responder),
                           wallet_cancel_draft);
        case Command::WalletConfirm:
            return with_id(Where::Now, app, arguments, "draftId", std::move(responder),
                           wallet_confirm);
        case Command::WalletActivity:
            return admitted(Where::Now, app, std::move(responder), wallet_activity);
        case Command::WalletCopyAddress:
            return admitted(Where::Now, app, std::move(responder), wallet_copy_address);
        case Command::WalletOpenExplorer:
            return with_id(Where::Now, app, arguments, "operationId", std::move(responder),
                           wallet_open_explorer);
        case Command::UpdaterState:
            return update_command(Where::Now, app, std::move(responder),
                                  [](UpdaterHost& updater, const App&) { return updater.state(); });
        case Command::UpdaterCheck:
            return update_command(Where::Task, app, std::move(responder),
                                  [](UpdaterHost& updater, const App&) { return updater.check(); });
        case Command::UpdaterInstall:
            return update_command(
                Where::Task, app, std::move(responder),
                [](UpdaterHost& updater, const App& a) { return updater.install(a.host); });
    }
}

}  // namespace

std::optional<Command> match_command(std::string_view name) {
    if (name.size() < SHORTEST_NAME || name.size() > LONGEST_NAME) return std::nullopt;
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        if (NAMES[i].size() == name.size() && NAMES[i] == name) return static_cast<Command>(i);
    }
    return std::nullopt;
}

std::string_view command_name(Command command) {
    return NAMES[static_cast<std::size_t>(command)];
}

bool invoke(const App& app, std::string_view name, std::string_view arguments,
            Responder responder) {
    const auto command = match_command(name);
    if (!command) return false;
    try {
        dispatch(app, *command, arguments, std::move(responder));
    } catch (...) {
        // A responder still unanswered is dropped, and the shell rejects the call itself.
    }
    return true;
}

}  // namespace desktop
