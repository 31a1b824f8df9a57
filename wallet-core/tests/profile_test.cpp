/*
 * Tests how the wallet core fetches and stores the server's profile and balances. profile_request
 * and balances_request issue tickets, and accept_profile and accept_balances read reply bytes
 * against the newest ticket of their kind. Only a fully valid reply replaces stored state. The
 * tests cover the lock and login preconditions, the reply size bound and strict reading, the
 * profile's limits and the order they are checked in, and which tickets go stale. They also show
 * how a changed profile drops balances, drafts and waiting prepares made under the old one.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "base/hex.hpp"
#include "transfer_fixture.hpp"

namespace zarvo_wallet_core {
namespace {

using wire::Profile;

// Helpers that build balances reply bodies and profiles with many groups.
class ProfileTest : public TransferTest {
  protected:
    /// The balances body for the native amount and (group id, amount) entries.
    static std::string balances_body(std::string native,
                                     std::vector<std::pair<std::string, std::string>> entries) {
        // Starts with the native balance and no group entries, then appends entries in the given
        // order, so tests can send groups out of order, repeated or unknown.
        wire::Balances balances{wire::Balance{std::move(native)}, {}};
        for (auto& [id, amount] : entries) {
            balances.private_balances.push_back(wire::GroupBalance{id, amount});
        }
        // Compact JSON, so a body that was accepted and then re-serialised can be compared byte
        // for byte.
        return compact(wire::to_json(balances));
    }

    static std::string id_of(char tag) { return group(tag).id; }

    /// A profile with `count` valid groups of distinct ids.
    static Profile with_groups(std::size_t count) {
        Profile out = profile();
        out.groups.clear();
        // Each copy of the signed group gets its id's last two hex digits replaced by the index as
        // one byte. This gives distinct ids for up to 256 groups; 101 is the most used.
        for (std::size_t i = 0; i < count; ++i) {
            wire::Group group = zarvo_testing::signed_group();
            const std::string suffix = base::to_hex(std::vector{static_cast<std::uint8_t>(i)});
            group.id.replace(group.id.size() - 2, 2, suffix);
            out.groups.push_back(group);
        }
        return out;
    }
};

// A wallet without a profile must ask for the profile first. A locked wallet refuses both
// requests. An unlocked signer without a login session gets LOGIN_REQUIRED.
TEST_F(ProfileTest, RequestsNeedAnUnlockedSignedInWallet) {
    auto core = signed_in_core();
    const auto balances_first = core.balances_request();
    ASSERT_FALSE(balances_first);
    EXPECT_EQ(balances_first.error(), "PROFILE_REQUIRED");

    core.lock();
    EXPECT_EQ(core.profile_request().error(), "LOCKED");
    EXPECT_EQ(core.balances_request().error(), "LOCKED");
    // Unlocking by installing a signer decrypted from the key file does not restore the login
    // session.
    Probe::install_signer(core, zarvo_testing::must(zarvo_local_signer::UnlockedSigner::decrypt(
                                    s_key_file, PASSWORD)));
    EXPECT_EQ(core.profile_request().error(), "LOGIN_REQUIRED");
    EXPECT_EQ(core.balances_request().error(), "LOGIN_REQUIRED");
}

// Balances are accepted before the loop so that each refused row can check they survive. After an
// accepted row, the base profile and fresh balances are restored so the next row starts alike.
TEST_F(ProfileTest, ProfileIsCheckedWholeBeforeItIsStored) {
    struct Case {
        const char* why;
        Profile profile;
        const char* code;  // null: accepted
    };
    auto edit = [](auto change) {
        Profile out = profile();
        change(out);
        return out;
    };
    const std::string upper_owner = "0x" + [] {
        std::string digits = s_owner.substr(2);
        for (char& c : digits) c = static_cast<char>(std::toupper(c));
        return digits;
    }();
    // Repeats group a's id and also gives the repeat the native symbol; the row expects the
    // repeat's own INVALID_GROUP rather than DUPLICATE_GROUP.
    Profile invalid_duplicate = profile();
    invalid_duplicate.groups[1] = group('a');
    invalid_duplicate.groups[1].symbol = "QLN";
    const Case cases[] = {
        {"as sent", profile(), nullptr},
        {"another chain", edit([](Profile& p) { p.network.chain_id = "263032"; }),
         "INVALID_PROFILE"},
        {"native symbol of the groups", edit([](Profile& p) { p.network.native_symbol = "QLP"; }),
         "INVALID_PROFILE"},
        {"17 native decimals", edit([](Profile& p) { p.network.native_decimals = 17; }),
         "INVALID_PROFILE"},
        // Characters are counted, not bytes: 200 two-byte letters pass.
        {"network name of 200 characters", edit([](Profile& p) {
             // 200 copies of a two-byte sequence make 400 bytes but 200 characters.
             p.network.name.clear();
             for (int i = 0; i < 200; ++i) p.network.name += "\xD0\xB6";
         }),
         nullptr},
        {"network name of 201 characters",
         edit([](Profile& p) { p.network.name = std::string(201, 'n'); }), "INVALID_PROFILE"},
        {"line break in the network name", edit([](Profile& p) { p.network.name = "Zarvo\nnet"; }),
         "INVALID_PROFILE"},
        {"wallet address in another case",
         edit([&](Profile& p) { p.wallet.address = upper_owner; }), "INVALID_PROFILE"},
        {"empty organisation", edit([](Profile& p) { p.wallet.organization_id.clear(); }),
         "INVALID_PROFILE"},
        {"organisation of 101 characters",
         edit([](Profile& p) { p.wallet.organization_id = std::string(101, 'o'); }),
         "INVALID_PROFILE"},
        {"empty wallet label", edit([](Profile& p) { p.wallet.label.clear(); }), nullptr},
        {"100 groups", with_groups(100), nullptr},
        {"101 groups", with_groups(101), "INVALID_PROFILE"},
        {"no groups", with_groups(0), nullptr},
        {"empty top-level recipient list", edit([](Profile& p) { p.recipients.emplace(); }),
         nullptr},
        {"top-level recipient twice", edit([](Profile& p) {
             // The same address twice is refused even with different labels.
             p.recipients = std::vector{recipient(zarvo_testing::PAYEE, "x"),
                                        recipient(zarvo_testing::PAYEE, "y")};
         }),
         "INVALID_RECIPIENTS"},
        {"checksummed top-level recipient",
         edit([](Profile& p) { p.recipients = std::vector{recipient(CHECKSUMMED)}; }),
         "noncanonical address"},
        {"1001 top-level recipients", edit([](Profile& p) {
             // All 1001 entries repeat PAYEE, yet PROFILE_LIMIT is reported rather than
             // INVALID_RECIPIENTS, so the count is checked before duplicates.
             p.recipients = std::vector<wire::Recipient>(1001, recipient(zarvo_testing::PAYEE));
         }),
         "PROFILE_LIMIT"},
        {"a group with the native symbol", edit([](Profile& p) { p.groups[1].symbol = "QLN"; }),
         "INVALID_GROUP"},
        {"two groups of one id", edit([](Profile& p) { p.groups[1] = p.groups[0]; }),
         "DUPLICATE_GROUP"},
        {"the repeated group is invalid as well", invalid_duplicate, "INVALID_GROUP"},
        // The network and wallet are checked before the lists.
        {"bad organisation and recipients", edit([](Profile& p) {
             p.wallet.organization_id.clear();
             p.recipients = std::vector{recipient(CHECKSUMMED)};
         }),
         "INVALID_PROFILE"},
    };
    auto core = signed_in_core();
    accept(core, profile());
    auto balances = core.balances_request();
    ASSERT_TRUE(balances);
    ASSERT_TRUE(core.accept_balances(
        *balances, bytes(balances_body("1", {{id_of('a'), "2"}, {id_of('b'), "3"}}))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto request = core.profile_request();
        ASSERT_TRUE(request);
        const auto accepted = core.accept_profile(*request, bytes(profile_body(c.profile)));
        if (c.code != nullptr) {
            ASSERT_FALSE(accepted);
            EXPECT_EQ(accepted.error(), c.code);
            // The stored profile and the balances made for it stay.
            EXPECT_TRUE(Probe::balances(core));
            continue;
        }
        ASSERT_TRUE(accepted) << accepted.error();
        // An accepted profile that differs drops the stored balances, so the base profile and
        // fresh balances are put back.
        accept(core, profile());
        auto again = core.balances_request();
        ASSERT_TRUE(again);
        ASSERT_TRUE(core.accept_balances(
            *again, bytes(balances_body("1", {{id_of('a'), "2"}, {id_of('b'), "3"}}))));
    }
}

TEST_F(ProfileTest, RepliesAreBoundedAndReadStrictly) {
    struct Case {
        const char* why;
        std::string body;
        const char* code;
    };
    std::string padded = profile_body(profile());
    // Pads the profile body with trailing spaces to exactly 1'048'576 bytes, the largest reply
    // accepted; one more byte gives RESPONSE_TOO_LARGE.
    const std::string largest = padded + std::string(1'048'576 - padded.size(), ' ');
    const Case cases[] = {
        {"exactly the bound, spaces after the profile", largest, nullptr},
        {"one byte over the bound", largest + " ", "RESPONSE_TOO_LARGE"},
        {"an unknown key", padded.substr(0, padded.size() - 1) + R"(,"extra":1})",
         "INVALID_RESPONSE"},
        {"empty", "", "INVALID_RESPONSE"},
    };
    auto core = signed_in_core();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto request = core.profile_request();
        ASSERT_TRUE(request);
        const auto accepted = core.accept_profile(*request, bytes(c.body));
        if (c.code == nullptr) {
            EXPECT_TRUE(accepted) << accepted.error();
        } else {
            ASSERT_FALSE(accepted);
            EXPECT_EQ(accepted.error(), c.code);
        }
    }
}

// A new request of either kind supersedes the older ones. An older ticket, a ticket already used,
// or a ticket of the other kind all give STALE_TICKET.
TEST_F(ProfileTest, OnlyTheNewestRequestIsAnswered) {
    auto core = signed_in_core();
    const std::string body = profile_body(profile());
    const auto older = core.profile_request();
    const auto newer = core.profile_request();
    ASSERT_TRUE(older && newer);
    EXPECT_EQ(core.accept_profile(*older, bytes(body)).error(), "STALE_TICKET");

    // A refused reply leaves the request open for another one.
    Profile wrong = profile();
    wrong.network.chain_id = "1";
    EXPECT_EQ(core.accept_profile(*newer, bytes(profile_body(wrong))).error(), "INVALID_PROFILE");
    EXPECT_TRUE(core.accept_profile(*newer, bytes(body)));
    EXPECT_EQ(core.accept_profile(*newer, bytes(body)).error(), "STALE_TICKET");

    const std::string balances = balances_body("0", {{id_of('a'), "0"}, {id_of('b'), "0"}});
    const auto first = core.balances_request();
    const auto second = core.balances_request();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(core.accept_balances(*first, bytes(balances)).error(), "STALE_TICKET");
    EXPECT_TRUE(core.accept_balances(*second, bytes(balances)));
    EXPECT_EQ(core.accept_balances(*second, bytes(balances)).error(), "STALE_TICKET");

    // A request of the other kind is stale for either reply.
    const auto profile_request = core.profile_request();
    const auto balances_request = core.balances_request();
    ASSERT_TRUE(profile_request && balances_request);
    EXPECT_EQ(core.accept_profile(*balances_request, bytes(body)).error(), "STALE_TICKET");
    EXPECT_EQ(core.accept_balances(*profile_request, bytes(balances)).error(), "STALE_TICKET");
}

// Re-accepting an identical profile keeps the balances, the draft or waiting prepare, and an
// outstanding balances request. Any change, here one recipient label, drops all three.
TEST_F(ProfileTest, OnlyAChangedProfileDropsWhatWasMadeUnderTheOldOne) {
    struct Case {
        const char* why;
        bool changed;
        bool with_draft;  // else a prepare waiting for its answer
    };
    const Case cases[] = {
        {"same profile, draft", false, true},
        {"same profile, waiting prepare", false, false},
        {"one recipient label changed, draft", true, true},
        {"one recipient label changed, waiting prepare", true, false},
    };
    // Entries are sent in a different order than the profile lists them, which the balances reply
    // allows.
    const std::string balances = balances_body("5", {{id_of('b'), "1"}, {id_of('a'), "0"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto core = signed_in_core();
        accept(core, profile());
        const auto request = core.balances_request();
        ASSERT_TRUE(request);
        ASSERT_TRUE(core.accept_balances(*request, bytes(balances)));
        // Issued before the profile is accepted again, to see whether that acceptance makes the
        // ticket stale.
        const auto outstanding = core.balances_request();
        ASSERT_TRUE(outstanding);
        std::string id;
        if (c.with_draft) {
            id = draft(core, group_input()).draft_id;
        } else {
            auto prepare = core.begin_prepare(native_input());
            ASSERT_TRUE(prepare);
            id = prepare->auth.ticket.purpose.as<Purpose::Prepare>()->prepare_id;
        }

        Profile next = profile();
        if (c.changed) next.groups[0].recipients->front().label = "Payee 2";
        accept(core, next);
        EXPECT_EQ(Probe::balances(core).has_value(), !c.changed);
        // A successful cancel shows the draft or prepare survived the profile acceptance.
        EXPECT_EQ(core.cancel_draft(id).has_value(), !c.changed);
        const auto late = core.accept_balances(*outstanding, bytes(balances));
        EXPECT_EQ(late.has_value(), !c.changed);
        if (c.changed) {
            EXPECT_EQ(late.error(), "STALE_TICKET");
        }
    }
}

TEST_F(ProfileTest, BalancesHoldOneCanonicalAmountForEachProfileGroup) {
    struct Case {
        const char* why;
        std::string native;
        std::vector<std::pair<std::string, std::string>> entries;
        const char* code;
    };
    const std::string a = id_of('a');
    const std::string b = id_of('b');
    const std::string c_id = id_of('c');
    // The native amount is read before the entries are matched to the groups, so 007 fails parsing
    // even with a group missing.
    const Case cases[] = {
        {"profile order", "10", {{a, "1"}, {b, "2"}}, nullptr},
        {"other order", "10", {{b, "2"}, {a, "1"}}, nullptr},
        {"zero native balance", "0", {{a, "0"}, {b, "0"}}, nullptr},
        {"native with a leading zero", "007", {{a, "1"}, {b, "2"}}, "invalid decimal integer"},
        {"native leading zero before a missing group",
         "007",
         {{a, "1"}},
         "invalid decimal integer"},
        {"group missing", "10", {{a, "1"}}, "BALANCE_GROUP_MISMATCH"},
        {"group extra", "10", {{a, "1"}, {b, "2"}, {c_id, "3"}}, "BALANCE_GROUP_MISMATCH"},
        {"group repeated", "10", {{a, "1"}, {a, "2"}}, "BALANCE_GROUP_MISMATCH"},
        {"group not in the profile", "10", {{a, "1"}, {c_id, "2"}}, "BALANCE_GROUP_MISMATCH"},
        {"fractional group amount", "10", {{a, "1.5"}, {b, "2"}}, "invalid decimal integer"},
        // Each entry's amount is checked before its group.
        {"bad amount of an unknown group",
         "10",
         {{c_id, "-1"}, {b, "2"}},
         "invalid decimal integer"},
    };
    auto core = signed_in_core();
    accept(core, profile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto request = core.balances_request();
        ASSERT_TRUE(request);
        const std::string body = balances_body(c.native, c.entries);
        const auto accepted = core.accept_balances(*request, bytes(body));
        if (c.code == nullptr) {
            ASSERT_TRUE(accepted) << accepted.error();
            // Stored balances re-serialise to the body exactly as sent, so the entries keep their
            // sent order rather than the profile's order.
            EXPECT_EQ(compact(wire::to_json(*Probe::balances(core))), body);
        } else {
            ASSERT_FALSE(accepted);
            EXPECT_EQ(accepted.error(), c.code);
        }
    }
}

}  // namespace
}  // namespace zarvo_wallet_core
