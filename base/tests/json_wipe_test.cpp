// Every heap block in this program goes through the allocation functions below, which can watch
// what comes back: the test counts the blocks freed while the strict reader parses a body and
// while its value is dropped, and how many of them still held a non-zero byte.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace {

struct Watch {
    bool on = false;
    std::size_t freed = 0;
    std::size_t freed_bytes = 0;
    /// Freed blocks with a byte that is not zero.
    std::size_t dirty = 0;
};

Watch g_watch;

// Each block is preceded by its size. Blocks start zero-filled, so a byte the program never wrote
// reads as zero when the block is freed.
constexpr std::size_t HEADER = alignof(std::max_align_t);

void* allocate(std::size_t size) {
    void* block = std::calloc(1, HEADER + size);
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    return static_cast<char*>(block) + HEADER;
}

void release(void* memory) noexcept {
    if (memory == nullptr) return;
    char* block = static_cast<char*>(memory) - HEADER;
    if (g_watch.on) {
        std::size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        const char* bytes = static_cast<const char*>(memory);
        ++g_watch.freed;
        g_watch.freed_bytes += size;
        if (std::any_of(bytes, bytes + size, [](char c) { return c != 0; })) ++g_watch.dirty;
    }
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept {
    release(memory);
}
void operator delete[](void* memory) noexcept {
    release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    release(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    release(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    release(memory);
}

namespace {

constexpr std::size_t MIB = 1 << 20;

/// A session token of 43 URL-safe characters.
constexpr std::string_view TOKEN = "Zq3-_xK9vPm2LwR8tYb5NcA7dE1fG4hJ6kS0uVoWiQe";

/// A string body of 1 MiB once read: plain text, escapes and two- to four-byte UTF-8, as a
/// password field or a request body might hold.
std::string big_string_text() {
    const std::string_view piece = "s3cret \\\"\\\\\\n\\u00e9\xc3\xa9\xe2\x82\xac\\ud83d\\ude00";
    constexpr std::size_t PIECE_BYTES = 21;  // what one piece reads as
    std::string text;
    for (std::size_t read = 0; read < MIB; read += PIECE_BYTES) text += piece;
    return text;
}

struct Outcome {
    bool parsed = false;
    bool token_read = false;
    std::size_t big_size = 0;
};

/// Parses the body and drops the value, with the watch on throughout; nothing in here may
/// allocate but the reader and the value.
Outcome parse_watched(std::string_view body) {
    Outcome out;
    g_watch = Watch{};
    g_watch.on = true;
    {
        const auto value = base::json::parse_strict(body, body.size(), "BAD");
        out.parsed = value.has_value();
        if (value) {
            out.token_read = base::json::string(value->at("token"), "BAD") == TOKEN;
            out.big_size = base::json::string(value->at("body"), "BAD")->size();
        }
    }
    g_watch.on = false;
    return out;
}

TEST(JsonWipe, EveryBlockFreedWhileReadingOrDroppingTheValueIsZeroed) {
    const std::string big = big_string_text();
    const std::string object =
        R"({"token":")" + std::string(TOKEN) + R"(","expiresAt":"2026-01-15T12:30:00Z","body":")";
    struct Case {
        const char* why;
        std::string body;
        bool parsed;
        bool big_read;  // the long string was decoded, whole or in part
    };
    const Case cases[] = {
        {"read and dropped", object + big + "\"}", true, true},
        // The reader gives up at the end of the long string, its buffer filled.
        {"control character at the end", object + big + "\x01\"}", false, true},
        {"unpaired surrogate at the end", object + big + "\\ud800\"}", false, true},
        {"repeated key after the long string", object + big + R"(","token":"x"})", false, true},
        // No closing quote: the long string is never copied.
        {"truncated", object + big, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Outcome outcome = parse_watched(c.body);
        const Watch seen = g_watch;
        ASSERT_EQ(outcome.parsed, c.parsed);
        if (c.parsed) {
            EXPECT_TRUE(outcome.token_read);
            EXPECT_GE(outcome.big_size, MIB);
        }
        // The long string's buffer was among the blocks looked at.
        if (c.big_read) {
            EXPECT_GE(seen.freed_bytes, MIB);
        }
        EXPECT_GE(seen.freed, 2u);
        EXPECT_EQ(seen.dirty, 0u) << seen.dirty << " of " << seen.freed << " freed blocks";
    }
}

TEST(JsonWipe, TheWatchSeesAnUnwipedBlock) {
    g_watch = Watch{};
    g_watch.on = true;
    { const std::string copy(TOKEN); }
    g_watch.on = false;
    EXPECT_EQ(g_watch.freed, 1u);
    EXPECT_EQ(g_watch.dirty, 1u);
}

}  // namespace
