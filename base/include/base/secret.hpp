#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace base {

/// A move-only heap buffer of fixed size that is wiped with OPENSSL_cleanse when dropped,
/// resized or moved from. It never grows in place, so no stale copy of a secret is left behind.
class Secret {
  public:
    Secret() = default;
    explicit Secret(std::size_t size);
    explicit Secret(std::span<const std::uint8_t> bytes);
    explicit Secret(std::string_view text);
    ~Secret();

    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    std::uint8_t* data() { return m_data; }
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    std::span<std::uint8_t> bytes() { return {m_data, m_size}; }
    std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_data), m_size}; }

    /// Appends bytes by moving into a new allocation and wiping the old one.
    void append(std::span<const std::uint8_t> more);
    void append(std::string_view more);

    /// Wipes and frees the contents; the buffer is empty afterwards.
    void clear();

    /// Constant-time comparison of contents; sizes are compared in the open.
    friend bool operator==(const Secret& a, const Secret& b);

  private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

/// Wipes any writable byte range (a stack array or a std::string's characters).
void wipe(void* data, std::size_t size);

/// Constant-time equality of two byte ranges of the same length; false when lengths differ.
bool equal_ct(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace base
