/*
 * Tests that shell::admits requires an exact, case-sensitive match on all three of key, origin and
 * window. It also checks that refusal_text names the refused key in a fixed sentence.
 */
#include "shell/grant.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Grant, AdmitsOnlyGrantedKeysFromTheOwnOriginInTheNamedWindow) {
    const shell::Grant grant{"zarvo://localhost", "main", {"plugin:event|listen", "wallet_state"}};
    struct Case {
        const char* key;
        const char* origin;
        const char* window;
        bool admitted;
    };
    // These near misses check for exact comparison. A key one character short, with a trailing
    // space or in upper case is refused. So is an origin that adds a port or changes scheme or
    // host, and a window name that differs only in case.
    const Case cases[] = {
        {"wallet_state", "zarvo://localhost", "main", true},
        {"plugin:event|listen", "zarvo://localhost", "main", true},
        {"plugin:event|emit", "zarvo://localhost", "main", false},
        {"wallet_stat", "zarvo://localhost", "main", false},
        {"wallet_state ", "zarvo://localhost", "main", false},
        {"WALLET_STATE", "zarvo://localhost", "main", false},
        {"", "zarvo://localhost", "main", false},
        {"wallet_state", "zarvo://localhost:8080", "main", false},
        {"wallet_state", "zarvo://evil", "main", false},
        {"wallet_state", "http://localhost", "main", false},
        {"wallet_state", "zarvo://localhost", "Main", false},
        {"wallet_state", "zarvo://localhost", "other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.origin + " " + c.window);
        EXPECT_EQ(shell::admits(grant, c.key, c.origin, c.window), c.admitted);
    }
}

TEST(Grant, RefusalTextNamesTheKey) {
    EXPECT_EQ(shell::refusal_text("wallet_foo"), "Command wallet_foo not allowed by ACL");
    EXPECT_EQ(shell::refusal_text("plugin:event|emit"),
              "Command plugin:event|emit not allowed by ACL");
}

}  // namespace
