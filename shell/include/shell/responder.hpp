#pragma once

#include <memory>
#include <string_view>

namespace shell {

/// Where a responder's one answer goes. The shell's own sink answers the page on the main
/// thread; tests of a host give a recording one.
class ReplySink {
  public:
    virtual ~ReplySink() = default;
    /// The answer: `json` is a JSON text, the result when `ok`, else the error value. Called at
    /// most once, on any thread; the text is borrowed for the call only.
    virtual void deliver(bool ok, std::string_view json) = 0;
    /// The responder was dropped unanswered; the sink rejects with its own plain text.
    virtual void dropped() = 0;
};

/// The answer to one page invocation. Move-only; answers exactly once, from any thread. A
/// responder dropped without an answer rejects the invocation with a plain text.
class Responder {
  public:
    explicit Responder(std::shared_ptr<ReplySink> sink) noexcept : m_sink(std::move(sink)) {}
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    /// Resolves the page's promise with the JSON text `json`; nothing once answered.
    void resolve(std::string_view json);
    /// Rejects the page's promise with the JSON value `json` (for host failures the object
    /// {"code": "..."}); nothing once answered.
    void reject(std::string_view json);

    /// True while the answer is still owed.
    explicit operator bool() const noexcept { return m_sink != nullptr; }

  private:
    void answer(bool ok, std::string_view json);
    std::shared_ptr<ReplySink> m_sink;  // null once answered or moved from
};

}  // namespace shell
