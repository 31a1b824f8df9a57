#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "core_probe.hpp"
#include "local-signer/keystore.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/wallet_core.hpp"
#include "zarvo_testing/files.hpp"
#include "zarvo_testing/signed_journal.hpp"

namespace zarvo_wallet_core {

inline constexpr std::string_view PASSWORD = "correct horse battery staple";

/// One key file made (and decrypted) once per suite, for stores planted in each test's fresh
/// directory; cores are opened with a hand-set clock.
class StoreTest : public zarvo_testing::TempDirTest {
  protected:
    static void SetUpTestSuite() {
        s_key_file = make_key_file();
        auto unlocked = zarvo_local_signer::UnlockedSigner::decrypt(s_key_file, PASSWORD);
        ASSERT_TRUE(unlocked) << unlocked.error();
        s_signer.emplace(std::move(*unlocked));
        s_owner = zarvo_testing::address_of(*s_signer);
    }
    static void TearDownTestSuite() { s_signer.reset(); }

    /// The bytes of a new key file protected by PASSWORD.
    static std::vector<std::uint8_t> make_key_file() {
        std::string pattern = "/tmp/zarvo_key.XXXXXX";
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        const std::filesystem::path path = std::filesystem::path(pattern) / "wallet.json";
        const auto created = zarvo_local_signer::create(path, PASSWORD);
        EXPECT_TRUE(created) << created.error();
        auto bytes = zarvo_local_signer::read_keystore(path);
        std::filesystem::remove_all(pattern);
        return bytes ? *bytes : std::vector<std::uint8_t>{};
    }

    static const zarvo_local_signer::UnlockedSigner& signer() { return *s_signer; }

    static std::string key_text() { return {s_key_file.begin(), s_key_file.end()}; }

    /// The store directory, made 0700 on first use.
    std::filesystem::path store() {
        const auto dir = m_dir / "store";
        if (!std::filesystem::exists(dir)) zarvo_testing::plant_dir(dir, 0700);
        return dir;
    }

    /// Plants a store file with permissions 0600.
    void plant(std::string_view name, std::string_view content) {
        zarvo_testing::plant_file(store() / name, content, 0600);
    }

    /// The metadata text the core writes.
    static std::string metadata_text(std::string_view address, bool backup_saved) {
        return compact(to_json(Metadata{std::string(address), backup_saved}));
    }

    base::Result<WalletCore> open() { return WalletCore::open(store(), m_clock); }

    static base::Secret password(std::string_view text = PASSWORD) { return base::Secret(text); }

    static inline std::vector<std::uint8_t> s_key_file;
    static inline std::optional<zarvo_local_signer::UnlockedSigner> s_signer;
    static inline std::string s_owner;
    std::shared_ptr<TestClock> m_clock = std::make_shared<TestClock>();
};

}  // namespace zarvo_wallet_core
