// The journal's reader and checks, fed damaged copies of a valid signed journal: every truncation
// is refused, and no changed byte crashes or reads out of bounds (the dev preset runs this under
// AddressSanitizer and UndefinedBehaviorSanitizer). Ids and the group's descriptive fields are not
// signed, so a damaged journal may pass; the transfer that was signed must then be unchanged.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core_probe.hpp"
#include "wallet-core/journal.hpp"
#include "wallet-core/validation.hpp"
#include "zarvo_testing/signed_journal.hpp"

namespace zarvo_wallet_core {
namespace {

TEST(DamagedJournal, TruncationsAreRefusedAndChangedBytesNeverCrash) {
    const auto signer = test_signer();
    const std::string owner = zarvo_testing::address_of(signer);
    const std::string text = zarvo_testing::journal_text(
        owner, {zarvo_testing::native_record(signer, 0),
                zarvo_testing::private_record(signer, zarvo_testing::signed_group(), 0)});
    const auto valid = parse_journal(text);
    ASSERT_TRUE(valid);
    ASSERT_TRUE(validate_records(valid->records, owner));

    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_FALSE(parse_journal(text.substr(0, i))) << i;
    }
    // A fixed seed keeps failures reproducible.
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<std::size_t> position(0, text.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = text;
        damaged[position(rng)] = static_cast<char>(byte(rng));
        const auto journal = parse_journal(damaged);
        if (journal && validate_records(journal->records, owner)) {
            ASSERT_EQ(journal->records.size(), valid->records.size());
            for (std::size_t i = 0; i < valid->records.size(); ++i) {
                EXPECT_EQ(journal->records[i].prepared, valid->records[i].prepared) << damaged;
            }
        }
    }
}

}  // namespace
}  // namespace zarvo_wallet_core
