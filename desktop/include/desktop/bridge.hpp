#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.hpp"

namespace desktop {

/// The seventeen commands the page may invoke, in the order of the command table.
enum class Command : std::uint8_t {
    WalletState,
    WalletCreate,
    WalletImport,
    WalletExport,
    WalletUnlock,
    WalletLock,
    WalletLogin,
    WalletRefresh,
    WalletPrepare,
    WalletCancelDraft,
    WalletConfirm,
    WalletActivity,
    WalletCopyAddress,
    WalletOpenExplorer,
    UpdaterState,
    UpdaterCheck,
    UpdaterInstall,
};

/// The command with exactly this name (11 to 20 bytes, compared by length, then byte for byte),
/// or nothing.
[[nodiscard]] std::optional<Command> match_command(std::string_view name);

/// The name the page uses for the command.
[[nodiscard]] std::string_view command_name(Command command);

/// How one command call is answered: once, from any thread, with JSON text. Move-only;
/// answering consumes it. The shell's adapter supplies the sink; a sink dropped unanswered
/// rejects the call with the shell's own plain text.
class Responder {
  public:
    class Sink {
      public:
        virtual ~Sink() = default;
        virtual void resolve(std::string json) = 0;
        virtual void reject(std::string json) = 0;
    };

    explicit Responder(std::unique_ptr<Sink> sink) : m_sink(std::move(sink)) {}

    /// Answers the call with the result's JSON text.
    void resolve(std::string json) && {
        if (auto sink = std::move(m_sink)) sink->resolve(std::move(json));
    }
    /// Rejects the call with a JSON value: {"code": CODE} or a plain-text JSON string.
    void reject(std::string json) && {
        if (auto sink = std::move(m_sink)) sink->reject(std::move(json));
    }

  private:
    std::unique_ptr<Sink> m_sink;  // null once answered
};

/// The invoke handler the shell calls on the main thread for every command call its grant lets
/// through. An unknown name is not handled (false; the shell answers with its own not-found
/// text). Otherwise the arguments are decoded first (an undecodable one rejects the call with
/// plain text naming the argument and the command, before any admission); then the body runs at
/// once on this thread, or as one task of `app.tasks`, and the call is answered with the
/// result's compact JSON or {"code": CODE}. Never throws.
[[nodiscard]] bool invoke(const App& app, std::string_view name, std::string_view arguments,
                          Responder responder);

}  // namespace desktop
