/*
 * Tests base::Secret: appending past the first buffer keeps the text, a move leaves the source
 * empty, clear drops the buffer, and equality compares both length and bytes.
 */
#include "base/secret.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(Secret, AppendKeepsContentsAcrossReallocation) {
    base::Secret s("correct horse");
    s.append(std::string_view{" battery staple"});
    EXPECT_EQ(s.text(), "correct horse battery staple");
    // 13 bytes plus 15 appended ones; the size counts bytes with no terminator.
    EXPECT_EQ(s.size(), 28u);
}

TEST(Secret, MovedFromBufferIsEmpty) {
    base::Secret a("token");
    base::Secret b(std::move(a));
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the state after a move is specified
    EXPECT_EQ(b.text(), "token");
    base::Secret c;
    c = std::move(b);
    EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(c.text(), "token");
}

TEST(Secret, ClearEmptiesTheBuffer) {
    base::Secret s(std::string_view{"password12345"});
    s.clear();
    EXPECT_TRUE(s.empty());
    // After clear there is no buffer at all, not just an empty one.
    EXPECT_EQ(s.data(), nullptr);
}

TEST(Secret, ComparesContents) {
    EXPECT_EQ(base::Secret("abc"), base::Secret("abc"));
    EXPECT_FALSE(base::Secret("abc") == base::Secret("abd"));
    EXPECT_FALSE(base::Secret("abc") == base::Secret("abcd"));
    EXPECT_EQ(base::Secret(), base::Secret(std::string_view{}));
}

}  // namespace
