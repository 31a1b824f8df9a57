#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/bridge.hpp"
#include "desktop/platform.hpp"

namespace desktop::fakes {

/// A platform that records what the host asks of the shell, answers from values the test set,
/// and lets the test answer dialogs. Thread-safe.
class RecordingPlatform final : public Platform {
  public:
    struct Event {
        std::string name;
        std::string payload;
    };

    explicit RecordingPlatform(std::string identifier = "ru.brastelo.zarvo")
        : m_package{std::move(identifier), "Zarvo", "0.3.0"} {}

    void emit(std::string_view event, std::string payload) override {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(Event{std::string(event), std::move(payload)});
        }
        m_changed.notify_all();
    }

    std::future<DialogAnswer> open_dialog(DialogRequest request) override {
        return held_dialog(std::move(request), false);
    }
    std::future<DialogAnswer> save_dialog(DialogRequest request) override {
        return held_dialog(std::move(request), true);
    }

    base::Status restart(const std::filesystem::path&) override {
        std::lock_guard lock(m_mutex);
        ++m_restarts;
        return {};
    }

    std::optional<std::string> environment(std::string_view name) const override {
        const auto it = variables.find(std::string(name));
        if (it == variables.end()) return std::nullopt;
        return it->second;
    }

    base::Result<std::filesystem::path> user_data_dir() const override { return data_home; }

    const PackageInfo& package() const override { return m_package; }

    base::Status build_window(std::function<bool(std::string_view)> allow,
                              const std::filesystem::path&) override {
        std::lock_guard lock(m_mutex);
        m_guard = std::move(allow);
        ++m_windows;
        return window_result;
    }

    // What the test sets before the host asks.

    /// Set variables; an empty value counts as set.
    std::map<std::string, std::string> variables;
    base::Result<std::filesystem::path> data_home = std::filesystem::path("/nonexistent");
    base::Status window_result;

    // What the host did.

    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    /// Blocks until at least `count` events were sent.
    void wait_for_events(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_events.size() >= count; });
    }

    std::size_t windows_built() const {
        std::lock_guard lock(m_mutex);
        return m_windows;
    }

    /// The navigation guard given to the window, or an empty function.
    std::function<bool(std::string_view)> navigation_guard() const {
        std::lock_guard lock(m_mutex);
        return m_guard;
    }

    std::size_t restarts() const {
        std::lock_guard lock(m_mutex);
        return m_restarts;
    }

    /// A dialog request with whether it was a save dialog.
    struct Dialog {
        DialogRequest request;
        bool save = false;
    };

    /// Blocks until a dialog is open and returns its request.
    Dialog wait_for_dialog() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_dialogs.empty(); });
        return m_dialogs.front().first;
    }

    /// Answers the oldest open dialog; with nothing, the channel closes without an answer.
    void answer_dialog(std::optional<DialogAnswer> answer) {
        std::promise<DialogAnswer> promise;
        {
            std::lock_guard lock(m_mutex);
            promise = std::move(m_dialogs.front().second);
            m_dialogs.pop_front();
        }
        if (answer) promise.set_value(std::move(*answer));
    }

  private:
    std::future<DialogAnswer> held_dialog(DialogRequest request, bool save) {
        std::promise<DialogAnswer> promise;
        auto future = promise.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_dialogs.emplace_back(Dialog{std::move(request), save}, std::move(promise));
        }
        m_changed.notify_all();
        return future;
    }

    PackageInfo m_package;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::deque<std::pair<Dialog, std::promise<DialogAnswer>>> m_dialogs;
    std::function<bool(std::string_view)> m_guard;
    std::size_t m_windows = 0;
    std::size_t m_restarts = 0;
};

/// How a command call was answered, recorded by `recorded_responder`.
struct Answer {
    enum class Kind { None, Resolved, Rejected, Dropped };
    Kind kind = Kind::None;
    std::string json;
};

/// The answers of command calls, one slot each, filled from any thread.
class Answers {
  public:
    /// A responder whose answer lands in the next slot; returns the slot's index.
    std::pair<Responder, std::size_t> responder() {
        std::lock_guard lock(m_state->mutex);
        const std::size_t slot = m_state->answers.size();
        m_state->answers.emplace_back();
        return {Responder(std::make_unique<Sink>(m_state, slot)), slot};
    }

    Answer at(std::size_t slot) const {
        std::lock_guard lock(m_state->mutex);
        return m_state->answers.at(slot);
    }

  private:
    struct State {
        std::mutex mutex;
        std::vector<Answer> answers;
    };

    class Sink final : public Responder::Sink {
      public:
        Sink(std::shared_ptr<State> state, std::size_t slot)
            : m_state(std::move(state)), m_slot(slot) {}
        ~Sink() override {
            if (!m_answered) set(Answer::Kind::Dropped, "");
        }
        void resolve(std::string json) override { set(Answer::Kind::Resolved, std::move(json)); }
        void reject(std::string json) override { set(Answer::Kind::Rejected, std::move(json)); }

      private:
        void set(Answer::Kind kind, std::string json) {
            m_answered = true;
            std::lock_guard lock(m_state->mutex);
            Answer& answer = m_state->answers.at(m_slot);
            // A second answer would be a fault of the host: keep the first and show it.
            if (answer.kind != Answer::Kind::None) {
                answer.json = "answered twice";
                return;
            }
            answer = Answer{kind, std::move(json)};
        }
        std::shared_ptr<State> m_state;
        std::size_t m_slot;
        bool m_answered = false;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace desktop::fakes
