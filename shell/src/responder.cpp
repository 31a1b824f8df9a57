#include "shell/responder.hpp"

namespace shell {

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        if (m_sink) m_sink->dropped();
        m_sink = std::move(other.m_sink);
    }
    return *this;
}

Responder::~Responder() {
    if (m_sink) m_sink->dropped();
}

void Responder::resolve(std::string_view json) {
    answer(true, json);
}

void Responder::reject(std::string_view json) {
    answer(false, json);
}

void Responder::answer(bool ok, std::string_view json) {
    if (!m_sink) return;
    // Taken out first so that a sink that answers re-entrantly cannot be reached twice.
    auto sink = std::move(m_sink);
    sink->deliver(ok, json);
}

}  // namespace shell
