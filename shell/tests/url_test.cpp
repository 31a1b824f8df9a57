/*
 * Tests has_scheme_and_host, which accepts a URL only when its scheme matches case-insensitively
 * and its host matches exactly. Also tests url_origin, whose text includes the port only when the
 * URL names one.
 */
#include "shell/url.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Url, SchemeAndHostMustBeExactlyTheOwnOnes) {
    struct Case {
        std::string url;
        bool own;
    };
    // The refused cases include a host with a suffix, user info before another host, the own host
    // only in the path, a single slash after the scheme and an embedded NUL after the host.
    const Case cases[] = {
        {"zarvo://localhost/index.html", true},
        {"zarvo://localhost", true},
        {"zarvo://localhost:1420/a?b#c", true},  // port, path, query and fragment are not read
        {"ZARVO://localhost/", true},            // schemes are case-insensitive
        {"zarvo://LOCALHOST/", false},
        {"zarvo://localhost.evil/", false},
        {"zarvo://user@evil/", false},
        {"zarvo://evil/localhost", false},
        {"http://localhost/", false},
        {"http://127.0.0.1:8080/", false},
        {"zarvo:/localhost/index.html", false},
        {"about:blank", false},
        {"", false},
        {std::string("zarvo://localhost\0.evil/", 24), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(shell::has_scheme_and_host(c.url, "zarvo", "localhost"), c.own);
    }
}

TEST(Url, OriginTextCarriesThePortOnlyWhenNamed) {
    EXPECT_EQ(shell::url_origin("zarvo://localhost/index.html")->text(), "zarvo://localhost");
    EXPECT_EQ(shell::url_origin("http://127.0.0.1:8080/x")->text(), "http://127.0.0.1:8080");
    EXPECT_FALSE(shell::url_origin("about:blank").has_value());
}

}  // namespace
