/*
 * Tests keystore shape validation, the password-length rule, unlocking, and the helpers that
 * create, write and read key files. The shape test takes one ethers vector and applies one text
 * mutation per row. validate_keystore and unlock must agree on every row: accepted rows unlock to
 * the vector's address, and rejected rows fail both calls with the same message. Disk tests run in
 * a fresh temporary directory. They check that create writes an owner-only regular file, never
 * replaces an existing path, and checks the destination before the password.
 */
#include "local-signer/keystore.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "oracle_vectors.hpp"
#include "signer_test_support.hpp"
#include "zarvo_testing/files.hpp"

namespace zarvo_local_signer {
namespace {

namespace fs = std::filesystem;

// The exact error texts; every test here compares the message, not only the failure.
constexpr std::string_view INVALID = "invalid or unsupported Web3 v3 keystore";
constexpr std::string_view PASSWORD_LENGTH = "password must contain 12..1024 bytes";

using zarvo_testing::bytes_of;

// Replaces only the first match. A missing match is recorded as a test failure and the text comes
// back unchanged, so a mistyped mutation cannot go unnoticed.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A key file made by ethers from fixed inputs, with its password and address.
class KeyFile : public testing::Test {
  protected:
    // Only the first vector is used; every test in this fixture reuses or mutates that one file.
    KeyFile() {
        const auto vectors = load_oracle_vectors("keystore.json");
        const auto& c = vectors["cases"][0];
        m_file = c["keystore"];
        m_password = c["password"];
        m_address = c["address"];
        m_ethers_written = c["ethers_written"];
    }

    // Returns the text between the quoted key and the next quote, so it only works for
    // string-valued fields such as ciphertext, iv, salt, mac and id.
    std::string field(std::string_view key) const {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
        std::string quoted = "\"";
        quoted.append(key).append("\":\"");
        const auto at = m_file.find(quoted) + quoted.size();
        return m_file.substr(at, m_file.find('"', at) - at);
    }

    std::string m_file;
    std::string m_password;
    std::string m_address;
    std::string m_ethers_written;
};

TEST_F(KeyFile, ShapeRulesOneMutationARow) {
    const std::string ciphertext = field("ciphertext");
    std::string upper_ciphertext = ciphertext;
    for (auto& c : upper_ciphertext) c = static_cast<char>(std::toupper(c));
    // Rebuilds the same key as nested arrays: version, id, then cipher, IV, ciphertext, kdf, the
    // same scrypt numbers and salt, and finally mac. Its acceptance shows the positional form is
    // read as equivalent to the object form.
    const std::string array_form =
        R"([3,")" + field("id") + R"(",["aes-128-ctr",[")" + field("iv") + R"("],")" + ciphertext +
        R"(","scrypt",[32,8192,1,8,")" + field("salt") + R"("],")" + field("mac") + R"("]])";
    std::string mac_with_g = field("mac");
    mac_with_g[0] = 'g';
    // Trailing spaces pad the file to exactly 65,536 bytes. This size is accepted and one more
    // byte is refused, so the size bound is inclusive.
    const std::string at_limit = m_file + std::string(65536 - m_file.size(), ' ');

    struct Case {
        const char* why;
        std::string file;
        bool accepted;
    };
    const Case cases[] = {
        {"as written", m_file, true},
        {"upper-case hexadecimal", replace_once(m_file, ciphertext, upper_ciphertext), true},
        {"id of UUID shape but no version",
         replace_once(m_file, field("id"), "ffffffff-ffff-ffff-ffff-ffffffffffff"), true},
        {"array form", array_form, true},
        {"cipherparams as an array",
         replace_once(m_file, R"({"iv":")" + field("iv") + "\"}", "[\"" + field("iv") + "\"]"),
         true},
        {"line feed after the value", m_file + "\n", true},
        {"exactly 65,536 bytes", at_limit, true},
        {"65,537 bytes", at_limit + " ", false},
        {"ethers as written", m_ethers_written, false},
        {"extra address key", replace_once(m_file, R"("id":)", R"("address":"00","id":)"), false},
        {"Crypto", replace_once(m_file, R"("crypto")", R"("Crypto")"), false},
        {"kdf pbkdf2", replace_once(m_file, R"("scrypt")", R"("pbkdf2")"), false},
        {"n 262144", replace_once(m_file, R"("n":8192)", R"("n":262144)"), false},
        {"n above 32 bits", replace_once(m_file, R"("n":8192)", R"("n":4294975488)"), false},
        {"dklen 64", replace_once(m_file, R"("dklen":32)", R"("dklen":64)"), false},
        {"p 2", replace_once(m_file, R"("p":1)", R"("p":2)"), false},
        {"r 16", replace_once(m_file, R"("r":8)", R"("r":16)"), false},
        {"cipher aes-128-cbc", replace_once(m_file, "aes-128-ctr", "aes-128-cbc"), false},
        {"version 4", replace_once(m_file, R"("version":3)", R"("version":4)"), false},
        {"version as a string", replace_once(m_file, R"("version":3)", R"("version":"3")"), false},
        {"version 3.0", replace_once(m_file, R"("version":3)", R"("version":3.0)"), false},
        {"0x-prefixed ciphertext", replace_once(m_file, ciphertext, "0x" + ciphertext.substr(2)),
         false},
        {"ciphertext of 62 digits", replace_once(m_file, ciphertext, ciphertext.substr(2)), false},
        {"iv of 30 digits", replace_once(m_file, field("iv"), field("iv").substr(2)), false},
        {"salt of 66 digits", replace_once(m_file, field("salt"), field("salt") + "00"), false},
        {"mac with a g", replace_once(m_file, field("mac"), mac_with_g), false},
        {"id with a hyphen moved",
         replace_once(m_file, field("id"), "0404040-40404-4404-8404-040404040404"), false},
        {"id of 35 characters", replace_once(m_file, field("id"), field("id").substr(1)), false},
        {"missing mac", replace_once(m_file, R"(,"mac":")" + field("mac") + "\"", ""), false},
        {"repeated version", replace_once(m_file, R"("version":3)", R"("version":3,"version":3)"),
         false},
        {"trailing character", m_file + "x", false},
        {"array form one value short", replace_once(array_form, "[3,", "["), false},
        {"not JSON", "version 3", false},
    };
    // Rejected rows must fail both calls with the same shape message, so unlock reports a
    // malformed file the same way validate_keystore does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto valid = validate_keystore(bytes_of(c.file));
        EXPECT_EQ(valid.has_value(), c.accepted);
        const auto signer = unlock(bytes_of(c.file), m_password);
        if (c.accepted) {
            ASSERT_TRUE(signer) << signer.error();
            EXPECT_EQ(base::to_hex_prefixed(signer->address()), m_address);
        } else {
            ASSERT_FALSE(valid);
            EXPECT_EQ(valid.error(), INVALID);
            ASSERT_FALSE(signer);
            EXPECT_EQ(signer.error(), INVALID);
        }
    }
}

TEST_F(KeyFile, WrongPasswordIsOneMessage) {
    // This file is well formed, so a wrong password reaches decryption and yields the generic
    // message it shares with tampered files.
    const auto signer = UnlockedSigner::decrypt(bytes_of(m_file), m_password + "x");
    ASSERT_FALSE(signer);
    EXPECT_EQ(signer.error(), "invalid keystore or password");
}

TEST_F(KeyFile, PasswordLengthIsCheckedFirst) {
    // The length test comes before the shape test, so a broken file shows it.
    const std::string broken = "{}";
    struct Case {
        std::string password;
        bool in_bounds;
    };
    // The bounds count bytes: 12 and 1024 pass, while 11 and 1025 fail. Six é are 12 bytes and
    // pass; five are 10 bytes and fail.
    const Case cases[] = {
        {std::string(11, 'a'), false},
        {std::string(12, 'a'), true},
        {std::string(1024, 'a'), true},
        {std::string(1025, 'a'), false},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true},  // six two-byte characters
        {"\u00e9\u00e9\u00e9\u00e9\u00e9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.size());
        const auto signer = unlock(bytes_of(broken), c.password);
        ASSERT_FALSE(signer);
        // In-bounds passwords get past the length test and then fail on "{}" with the shape
        // message.
        EXPECT_EQ(signer.error(), c.in_bounds ? INVALID : PASSWORD_LENGTH);
    }
}

// A fresh temporary directory per test.
class KeyFileDisk : public zarvo_testing::TempDirTest {
  protected:
    // 21 bytes, inside the 12..1024 bound.
    static constexpr std::string_view PASSWORD = "correct horse battery";
};

TEST_F(KeyFileDisk, CreatedFileIs0600AndUnlocksToTheReturnedAddress) {
    const auto path = m_dir / "wallet.json";
    const auto address = create(path, PASSWORD);
    ASSERT_TRUE(address) << address.error();
    // symlink_status does not follow links, so this proves create wrote a real file, not a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    // Read and write for the owner only.
    EXPECT_EQ(zarvo_testing::mode_of(path), 0600u);
    const auto bytes = read_keystore(path);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_TRUE(validate_keystore(*bytes));
    const auto signer = UnlockedSigner::decrypt(*bytes, PASSWORD);
    ASSERT_TRUE(signer) << signer.error();
    // The address create returned must be the one the written file decrypts to.
    EXPECT_EQ(signer->address(), *address);
    // Only the key file is left behind.
    EXPECT_EQ(names_in(m_dir), std::vector<std::string>{"wallet.json"});
}

TEST_F(KeyFileDisk, DestinationIsTestedBeforeThePasswordAndNeverReplaced) {
    const auto file = m_dir / "existing.json";
    zarvo_testing::plant_file(file, "keep", 0600);
    const auto dangling = m_dir / "dangling.json";
    zarvo_testing::plant_link(m_dir / "nowhere", dangling);
    const auto directory = m_dir / "dir";
    fs::create_directory(directory);
    // An existing file, a dangling link and a directory all count as existing. The short password
    // would fail the length rule, yet the error is still "destination exists", so the destination
    // is checked first.
    for (const auto& path : {file, dangling, directory}) {
        SCOPED_TRACE(path);
        for (const std::string_view password : {std::string_view("short"), PASSWORD}) {
            const auto created = create(path, password);
            ASSERT_FALSE(created);
            EXPECT_EQ(created.error(), "destination exists");
        }
    }
    // The planted file still holds "keep", and owner_only reading succeeds because it was planted
    // as 0600.
    EXPECT_EQ(read_regular(file, true).value(), std::vector<std::uint8_t>({'k', 'e', 'e', 'p'}));
    // The dangling link's target was never created, so create does not write through a link.
    EXPECT_FALSE(fs::exists(m_dir / "nowhere"));

    // With a free destination the password rule applies, and nothing is left behind on that
    // failure.
    const auto fresh = create(m_dir / "new.json", "short");
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error(), PASSWORD_LENGTH);
    EXPECT_FALSE(fs::exists(m_dir / "new.json"));
    // A missing parent directory fails; only the failure is checked, not its message.
    EXPECT_FALSE(create(m_dir / "missing-dir" / "wallet.json", PASSWORD));
}

TEST_F(KeyFileDisk, WriteNewRefusesAnExistingDestination) {
    const auto path = m_dir / "backup.json";
    // The second write_new is refused, and the file still holds the five bytes of "first".
    ASSERT_TRUE(write_new(path, bytes_of("first")));
    const auto again = write_new(path, bytes_of("second"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "destination exists or cannot be created");
    EXPECT_EQ(read_regular(path, true).value().size(), 5u);
}

TEST_F(KeyFileDisk, ReadRegularTurnsFailuresIntoMessages) {
    using zarvo_testing::plant_file;
    plant_file(m_dir / "private.json", "{}", 0600);
    plant_file(m_dir / "shared.json", "{}", 0644);
    plant_file(m_dir / "limit.json", std::string(65536, ' '), 0600);
    plant_file(m_dir / "over.json", std::string(65537, ' '), 0600);
    zarvo_testing::plant_link(m_dir / "private.json", m_dir / "link.json");
    zarvo_testing::plant_dir(m_dir / "dir", 0700);
    // mkfifo makes a named pipe, one of the non-regular types read_regular must reject.
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);

    constexpr std::string_view REJECTED = "invalid file type, permissions or size";
    struct Case {
        const char* name;
        bool owner_only;
        std::string_view error;  // empty: read
    };
    // owner_only false accepts the 0644 file and true rejects it, and 65,536 bytes is still
    // accepted. A symlink fails at open with the same message as a missing file, not with the type
    // message.
    const Case cases[] = {
        {"private.json", true, ""},
        {"shared.json", false, ""},
        {"shared.json", true, REJECTED},
        {"limit.json", true, ""},
        {"over.json", false, REJECTED},
        {"dir", false, REJECTED},
        {"fifo", false, REJECTED},
        {"link.json", false, "cannot open regular file"},
        {"missing.json", false, "cannot open regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_outcome(read_regular(m_dir / c.name, c.owner_only), c.error);
    }
    // read_keystore refuses the 0644 file, so it applies the owner-only rule.
    const auto shared = read_keystore(m_dir / "shared.json");
    ASSERT_FALSE(shared);
    EXPECT_EQ(shared.error(), REJECTED);
}

}  // namespace
}  // namespace zarvo_local_signer
