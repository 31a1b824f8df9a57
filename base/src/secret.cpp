/*
 * Keeps secret bytes in a zero-initialised heap buffer that OPENSSL_cleanse wipes before it is
 * freed, whether by destruction, move assignment or clear. A move hands the buffer over and leaves
 * the source null with size zero. Equality goes through equal_ct, which compares contents with
 * CRYPTO_memcmp.
 */
#include "base/secret.hpp"

#include <cstring>
#include <new>
#include <utility>

#include <openssl/crypto.h>

namespace base {

Secret::Secret(std::size_t size)
    : m_data(size ? new std::uint8_t[size]() : nullptr), m_size(size) {}

Secret::Secret(std::span<const std::uint8_t> bytes) : Secret(bytes.size()) {
    if (!bytes.empty()) std::memcpy(m_data, bytes.data(), bytes.size());
}

Secret::Secret(std::string_view text)
    : Secret(std::span{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) {}

Secret::~Secret() {
    clear();
}

Secret::Secret(Secret&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void Secret::append(std::span<const std::uint8_t> more) {
    if (more.empty()) return;
    // Copying both parts into a fresh Secret and then move-assigning it runs clear on the old
    // buffer, so the earlier bytes are wiped rather than left in freed memory.
    Secret grown(m_size + more.size());
    if (m_size) std::memcpy(grown.m_data, m_data, m_size);
    std::memcpy(grown.m_data + m_size, more.data(), more.size());
    *this = std::move(grown);
}

void Secret::append(std::string_view more) {
    append(std::span{reinterpret_cast<const std::uint8_t*>(more.data()), more.size()});
}

void Secret::clear() {
    if (m_data) {
        OPENSSL_cleanse(m_data, m_size);
        delete[] m_data;
    }
    m_data = nullptr;
    m_size = 0;
}

bool operator==(const Secret& a, const Secret& b) {
    return equal_ct(a.bytes(), b.bytes());
}

void wipe(void* data, std::size_t size) {
    if (size) OPENSSL_cleanse(data, size);
}

bool equal_ct(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Only the content comparison is constant time; a length mismatch returns early.
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace base
