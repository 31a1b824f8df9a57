/*
 * Tests minisign public-key parsing and signature verification, using `Signer` key pairs created
 * in the test's own directory. Signature rows come from `update_test::signature_cases`, and each
 * row is checked against the "own" key. The key text is taken apart in base64 so that each
 * malformed variant can be built from a real key.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include "update_fixture.hpp"

namespace {

using update_test::from_base64;
using update_test::to_base64;

class Minisign : public zarvo_testing::TempDirTest {};

// A 70000-byte archive and the version "0.3.1" are checked in every row. Every refusal must report
// the same error text.
TEST_F(Minisign, SignatureTableEveryRowAMutationOfARealSignature) {
    const update_test::Signer own(m_dir / "own");
    const update_test::Signer foreign(m_dir / "foreign");
    const auto key = updater::minisign::read_public_key(own.public_key());
    ASSERT_TRUE(key) << key.error();
    const std::string archive(70000, 'z');
    for (const auto& c : update_test::signature_cases(own, foreign, archive, "0.3.1")) {
        SCOPED_TRACE(c.name);
        const auto verified = updater::minisign::verify(
            *key, c.signature, zarvo_testing::bytes_of(c.archive), "0.3.1");
        EXPECT_EQ(verified.has_value(), c.accepted);
        if (!verified) {
            EXPECT_EQ(verified.error(), "signature refused");
        }
    }
}

TEST_F(Minisign, PublicKeyIsTheWholeKeyFileInBase64) {
    const update_test::Signer own(m_dir / "own");
    // `public_key()` is the entire key file encoded in base64: a comment line, then the key line.
    const std::string file = from_base64(own.public_key());
    const auto newline = file.find('\n');
    const std::string comment = file.substr(0, newline);
    // The key line runs from just after the first newline to the next one. If there is no second
    // newline, find returns npos and substr takes the rest.
    const std::string key_line =
        file.substr(newline + 1, file.find('\n', newline + 1) - newline - 1);
    std::string hashed_algorithm = from_base64(key_line);
    // Changes the second byte of the decoded key line, which gives the row named "signature
    // algorithm in the key".
    hashed_algorithm[1] = 'D';
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"as made", own.public_key(), true},
        {"without the final line break", to_base64(comment + "\n" + key_line), true},
        {"key line only", to_base64(key_line + "\n"), false},
        {"comment not marked untrusted", to_base64("comment: x\n" + key_line + "\n"), false},
        {"key line truncated", to_base64(comment + "\n" + key_line.substr(0, 52) + "\n"), false},
        {"signature algorithm in the key",
         to_base64(comment + "\n" + to_base64(hashed_algorithm) + "\n"), false},
        {"a third line", to_base64(file + "x\n"), false},
        {"the key line itself, not the file", key_line, false},
        {"not base64", "RWS+ not base64", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = updater::minisign::read_public_key(c.text);
        EXPECT_EQ(key.has_value(), c.valid);
        if (!key) {
            EXPECT_EQ(key.error(), "invalid public key");
        }
    }
    // The encoded file of every Signer is 152 characters long, so any change in the file layout
    // changes this length.
    EXPECT_EQ(own.public_key().size(), 152u);
}

}  // namespace
