/*
 * Connects the page's script to the host's commands through a WebKit message handler that expects
 * a reply. attach_bridge makes a random token and installs a bootstrap script in the top frame
 * that sends it with every message. on_message drops any message without that token. It then
 * checks the command against the grant for the origin the view currently shows. It serves listen
 * and unlisten from the event hub and passes every other command, with its arguments as JSON, to
 * the host's invoke hook. Each answer goes through a Responder whose PageSink posts the reply back
 * onto the main queue, so the host may answer from any thread.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "base/hex.hpp"
#include "base/random.hpp"
#include "base/secret.hpp"
#include "core.hpp"
#include "json_text.hpp"
#include "shell/grant.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

// Must match both `window.webkit.messageHandlers.zarvo` in the bootstrap and the "::zarvo" detail
// of the signal connected in attach_bridge.
constexpr const char* HANDLER_NAME = "zarvo";
// 32 random bytes give a token of 64 hex characters.
constexpr std::size_t TOKEN_BYTES = 32;
// These two commands are answered from the event hub and never reach the host's invoke hook.
constexpr std::string_view LISTEN = "plugin:event|listen";
constexpr std::string_view UNLISTEN = "plugin:event|unlisten";

// Installed at document start in the main frame; user scripts are outside the page's policy.
// It keeps its own references to the message handler and to what it sends with, so the page
// cannot swap them later. The channel is open to every frame, so each message carries the
// process's token, which lives only in this closure: another frame can neither read nor guess it.
constexpr std::string_view TOKEN_PLACEHOLDER = "@TOKEN@";
// The reply it reads is the {"ok": ...} or {"err": ...} object that PageSink builds. An own "ok"
// member resolves with its value, even null, and anything else rejects with "err". The quoted
// placeholder is replaced with the token once, by attach_bridge.
constexpr std::string_view BOOTSTRAP = R"js((() => {
  const token = '@TOKEN@';
  const channel = window.webkit.messageHandlers.zarvo;
  const post = channel.postMessage.bind(channel);
  const copy = structuredClone;
  const handlers = new Map();
  let nextHandler = 1;
  const api = Object.freeze({
    invoke(cmd, args) {
      // WebKit's promise never settles for a message it cannot copy, so copying is tried
      // first; inside the chain, a failure rejects instead of throwing. A literal sets its
      // members without calling any setter the page may have put on Object.prototype.
      return Promise.resolve()
        .then(() => copy({ cmd, args: args === undefined ? {} : args }))
        .then((message) => post({ token, cmd: message.cmd, args: message.args }))
        .then((reply) => {
          if (Object.prototype.hasOwnProperty.call(reply, 'ok')) return reply.ok;
          throw reply.err;
        });
    },
    transformCallback(handler) {
      const id = nextHandler++;
      handlers.set(id, handler);
      return id;
    },
    unregisterCallback(id) {
      handlers.delete(id);
    },
    __dispatch(id, record) {
      const handler = handlers.get(id);
      if (handler) handler(record);
    },
  });
  Object.defineProperty(window, '__ZARVO__', { value: api, enumerable: false, writable: false,
                                                configurable: false });
})();)js";

/// Answers one page invocation through WebKit's reply object, on the main thread.
class PageSink final : public ReplySink {
  public:
    // Takes its own references to the reply and the JS context so both outlive the signal handler;
    // answer_page releases them.
    PageSink(std::shared_ptr<MainQueue> queue, WebKitScriptMessageReply* reply, JSCContext* context,
             std::string command)
        : m_queue(std::move(queue)),
          m_reply(webkit_script_message_reply_ref(reply)),
          m_context(JSC_CONTEXT(g_object_ref(context))),
          m_command(std::move(command)) {}

    ~PageSink() override {
        // Guaranteed by Responder: every sink is answered or told it was dropped.
        g_assert(m_reply == nullptr);
    }

    // Wraps the answer as {"ok":<json>} or {"err":<json>}, so "42" resolved becomes {"ok":42}. The
    // added NUL lets the buffer be read as a C string. The reply objects are only touched by the
    // posted job on the main thread. Clearing m_reply here is what lets the destructor's assertion
    // hold.
    void deliver(bool ok, std::string_view json) override {
        base::Secret text;
        text.append(ok ? std::string_view("{\"ok\":") : std::string_view("{\"err\":"));
        text.append(json);
        text.append(std::string_view("}\0", 2));
        m_queue->post([reply = std::exchange(m_reply, nullptr),
                       context = std::exchange(m_context, nullptr), command = m_command,
                       text = std::move(text)]() {
            answer_page(reply, context, command, reinterpret_cast<const char*>(text.data()));
        });
        // A job the closed queue refuses leaks its references: the loop is over by then.
    }

    // The reject value is a JSON string such as "Command wallet_open was not answered".
    void dropped() override {
        deliver(false, json_string("Command " + m_command + " was not answered"));
    }

  private:
    // Text that does not parse as JSON leaves no value or a pending exception. The exception is
    // cleared so the context stays usable, and the page gets an err string naming the command
    // instead. The last three unrefs release what the constructor referenced.
    static void answer_page(WebKitScriptMessageReply* reply, JSCContext* context,
                            const std::string& command, const char* text) {
        JSCValue* value = jsc_value_new_from_json(context, text);
        if (!value || jsc_context_get_exception(context)) {
            jsc_context_clear_exception(context);
            if (value) g_object_unref(value);
            const std::string fallback =
                "{\"err\":" + json_string("Command " + command + " answered with invalid JSON") +
                "}";
            value = jsc_value_new_from_json(context, fallback.c_str());
        }
        webkit_script_message_reply_return_value(reply, value);
        start_trace("answer", command);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    std::shared_ptr<MainQueue> m_queue;
    WebKitScriptMessageReply* m_reply;  // null once handed to the main-thread job
    JSCContext* m_context;
    std::string m_command;
};

/// A string member of a JavaScript object in UTF-8, NULs and all, or nullopt.
std::optional<std::string> string_member(JSCValue* object, const char* name) {
    // A message that is not an object, such as a bare string, has no members.
    if (!jsc_value_is_object(object)) return std::nullopt;
    JSCValue* member = jsc_value_object_get_property(object, name);
    std::optional<std::string> out;
    if (jsc_value_is_string(member)) {
        // Reading the string as bytes keeps embedded NULs that a C-string conversion would cut
        // short.
        GBytes* bytes = jsc_value_to_string_as_bytes(member);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        out = std::string(data ? data : "", size);
        g_bytes_unref(bytes);
    }
    g_object_unref(member);
    return out;
}

/// Compares in time that depends on the lengths only.
bool same_token(std::string_view given, std::string_view token) {
    // Only the length can end the comparison early; every byte pair is XORed into one accumulator,
    // and the result is checked once at the end.
    if (given.size() != token.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return difference == 0;
}

/// A non-negative whole-number member below 2^53, or nullopt.
std::optional<std::uint64_t> id_member(JSCValue* object, const char* name) {
    if (!jsc_value_is_object(object)) return std::nullopt;
    JSCValue* member = jsc_value_object_get_property(object, name);
    std::optional<std::uint64_t> out;
    if (jsc_value_is_number(member)) {
        const double v = jsc_value_to_double(member);
        // The checks take 3 as 3 but refuse 2.5, -1, NaN and Infinity; NaN fails every comparison,
        // and Infinity fails the upper bound.
        if (v >= 0 && v < 9007199254740992.0 && std::floor(v) == v) {
            out = static_cast<std::uint64_t>(v);
        }
    }
    g_object_unref(member);
    return out;
}

/// The argument object as JSON text in a wiping buffer ("null" when it has no JSON form).
base::Secret args_json(JSCValue* args) {
    // A message without "args" yields "null". The converted text is wiped before it is freed, so
    // only the wiping buffer holds the arguments afterwards.
    char* json = jsc_value_is_undefined(args) ? nullptr : jsc_value_to_json(args, 0);
    base::Secret out(std::string_view(json ? json : "null"));
    if (json) {
        base::wipe(json, std::strlen(json));
        g_free(json);
    }
    return out;
}

// Listen resolves with the listener id from the hub as a JSON number, and unlisten resolves with
// null. Both need a string "event" and a whole-number id member, or the call is rejected.
void answer_event_command(Core& core, std::string_view command, JSCValue* args, Responder& reply) {
    const auto event = string_member(args, "event");
    if (command == LISTEN) {
        const auto handler = id_member(args, "handler");
        if (event && handler) {
            reply.resolve(std::to_string(core.events.listen(*event, *handler)));
            return;
        }
    } else {
        const auto event_id = id_member(args, "eventId");
        if (event && event_id) {
            core.events.unlisten(*event, *event_id);
            reply.resolve("null");
            return;
        }
    }
    reply.reject(json_string("Invalid arguments for command " + std::string(command)));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& core = *static_cast<Core*>(data);
    JSCContext* context = jsc_value_get_context(message);
    // A missing token becomes "", which fails the length check against the 64-character token.
    if (!same_token(string_member(message, "token").value_or(""), core.bridge_token)) {
        // Not the main frame's bootstrap: answered with nothing, and nothing else is read.
        JSCValue* nothing = jsc_value_new_null(context);
        webkit_script_message_reply_return_value(reply, nothing);
        g_object_unref(nothing);
        return TRUE;
    }
    const std::string command = string_member(message, "cmd").value_or("");
    start_trace("command", command);
    // From here every path answers through `responder`; if it goes out of scope unanswered, the
    // sink's dropped() rejects the call.
    Responder responder(std::make_shared<PageSink>(core.queue, reply, context, command));

    // The grant is checked against the origin of the view's current URI. With the view gone, or a
    // URI without a host, there is no origin, and the command is refused.
    const char* uri = core.view ? webkit_web_view_get_uri(core.view) : nullptr;
    const auto origin = uri ? url_origin(uri) : std::nullopt;
    if (!origin || !admits(core.config.grant, command, origin->text(), core.config.window.label)) {
        responder.reject(json_string(refusal_text(command)));
        return TRUE;
    }

    // Both branches give a new reference, which is what the unref at the end releases.
    JSCValue* args = jsc_value_is_object(message) ? jsc_value_object_get_property(message, "args")
                                                  : jsc_value_new_undefined(context);
    if (command == LISTEN || command == UNLISTEN) {
        answer_event_command(core, command, args, responder);
    } else {
        const base::Secret json = args_json(args);
        const bool handled =
            core.config.invoke && core.config.invoke(command, json.text(), std::move(responder));
        if (!handled && responder)
            responder.reject(json_string("Command " + command + " not found"));
    }
    g_object_unref(args);
    return TRUE;
}

}  // namespace

base::Status attach_bridge(Core& core, WebKitUserContentManager* manager) {
    std::array<std::uint8_t, TOKEN_BYTES> random{};
    // When the random source fails, nothing is registered on the manager.
    if (auto made = base::random_bytes(random); !made) return made;
    core.bridge_token = base::to_hex(random);
    std::string bootstrap(BOOTSTRAP);
    // The bootstrap contains the placeholder exactly once, so a single replace is enough.
    bootstrap.replace(bootstrap.find(TOKEN_PLACEHOLDER), TOKEN_PLACEHOLDER.size(),
                      core.bridge_token);

    // The with-reply form makes postMessage return a promise that the reply object settles.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, HANDLER_NAME,
                                                                           nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::zarvo", G_CALLBACK(on_message),
                     &core);
    WebKitUserScript* script =
        webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    return {};
}

}  // namespace shell::detail
