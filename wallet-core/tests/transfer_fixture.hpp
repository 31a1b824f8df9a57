#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_probe.hpp"
#include "sample_values.hpp"
#include "store_fixture.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/transfer.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"
#include "zarvo_testing/files.hpp"
#include "zarvo_testing/signed_journal.hpp"

/// A signed-in core over a store holding the suite's key file, and the backend's side of the
/// profile, prepare and operation exchanges, played by the test.
namespace zarvo_wallet_core {

using samples::SESSION_TOKEN;
/// The test clock's wall time (Unix milliseconds) and its seconds.
inline constexpr std::int64_t NOW_MS = 1'700'000'000'000;
inline constexpr std::int64_t NOW_S = NOW_MS / 1000;
/// A recipient with letters, in its EIP-55 form (the standard's own example).
using samples::CHECKSUMMED;
inline constexpr std::string_view LETTERED = samples::LOWER;

class TransferTest : public StoreTest {
  protected:
    using Probe = WalletCoreProbe;

    /// The store opened anew (planting the key file on first use), unlocked with the suite's key
    /// and signed in for good. One core at a time: the store is locked while it lives.
    WalletCore signed_in_core() {
        if (!std::filesystem::exists(store() / "wallet.json")) plant("wallet.json", key_text());
        auto core = zarvo_testing::must(open());
        Probe::set_address(core, s_owner);
        Probe::install_signer(core, zarvo_testing::must(zarvo_local_signer::UnlockedSigner::decrypt(
                                        s_key_file, PASSWORD)));
        Probe::set_session(core, SESSION_TOKEN, std::numeric_limits<std::int64_t>::max());
        return core;
    }

    /// A group in the profile: 'a' lets the wallet pay PAYEE only, 'b' anyone.
    static wire::Group group(char tag) {
        wire::Group out = zarvo_testing::signed_group(tag);
        if (tag == 'a') out.recipients = std::vector{recipient(zarvo_testing::PAYEE)};
        return out;
    }

    static wire::Recipient recipient(std::string_view address, std::string label = "Payee") {
        return wire::Recipient{std::string(address), std::move(label)};
    }

    /// The suite owner's profile with groups 'a' and 'b' and no top-level recipient list.
    static wire::Profile profile() {
        return wire::Profile{network(),
                             wire::Wallet{s_owner, "org-1", "Main"},
                             std::nullopt,
                             {group('a'), group('b')}};
    }

    /// The profile as the backend sends it, recipient lists included.
    static std::string profile_body(const wire::Profile& profile) {
        auto with_recipients = [](base::json::Value& out, const auto& list) {
            if (!list) return;
            out["recipients"] = base::json::Value::array();
            for (const wire::Recipient& entry : *list) {
                out["recipients"].push_back({{"address", entry.address}, {"label", entry.label}});
            }
        };
        base::json::Value out = wire::to_json(profile);
        with_recipients(out, profile.recipients);
        for (std::size_t i = 0; i < profile.groups.size(); ++i) {
            with_recipients(out["groups"][i], profile.groups[i].recipients);
        }
        return compact(out);
    }

    static std::span<const std::uint8_t> bytes(const std::string& text) {
        return zarvo_testing::bytes_of(text);
    }

    /// Requests and accepts the profile; the test fails if it is refused.
    static void accept(WalletCore& core, const wire::Profile& profile) {
        const auto request = core.profile_request();
        ASSERT_TRUE(request) << request.error();
        const auto accepted = core.accept_profile(*request, bytes(profile_body(profile)));
        ASSERT_TRUE(accepted) << accepted.error();
    }

    static wire::TransferInput native_input(std::string_view recipient = zarvo_testing::PAYEE,
                                            std::string amount = "1.5") {
        return wire::TransferInput{wire::Kind::Native, std::nullopt, std::string(recipient),
                                   std::move(amount)};
    }

    static wire::TransferInput group_input(char tag = 'a',
                                           std::string_view recipient = zarvo_testing::PAYEE) {
        return wire::TransferInput{wire::Kind::Private, group(tag).id, std::string(recipient),
                                   "2.25"};
    }

    /// The backend's faithful answer to a prepare: balance twice the amount, the group's
    /// contracts and `deadline` for a group transfer.
    static wire::Prepared prepared_for(const wire::PrepareBody& body, std::string nonce = "7",
                                       std::string deadline = std::to_string(NOW_S + 300)) {
        const bool native = body.kind == wire::Kind::Native;
        std::optional<wire::Group> of_group;
        if (!native) of_group = zarvo_testing::signed_group(body.group_id->back());
        return wire::Prepared{body.kind,
                              body.group_id,
                              std::string(CHAIN_ID),
                              s_owner,
                              body.recipient,
                              body.amount,
                              body.amount + "0",
                              std::move(nonce),
                              std::string(native ? NATIVE_GAS : PRIVATE_GAS),
                              std::string(GAS_PRICE),
                              native ? std::nullopt : std::optional(std::move(deadline)),
                              native ? std::nullopt : std::optional(of_group->forwarder),
                              native ? std::nullopt : std::optional(of_group->token)};
    }

    static std::string text_of(const wire::Prepared& prepared) {
        return compact(wire::to_json(prepared));
    }

    /// Prepares the transfer and accepts the faithful answer; the test fails on any refusal.
    static DraftView draft(WalletCore& core, const wire::TransferInput& input) {
        auto request = core.begin_prepare(input);
        EXPECT_TRUE(request) << request.error();
        if (!request) return {};
        auto view = core.finalize_draft(request->auth, bytes(text_of(prepared_for(request->body))));
        EXPECT_TRUE(view) << view.error();
        return view ? *view : DraftView{};
    }

    /// Prepares and confirms the transfer; the test fails on any refusal.
    static OperationView confirmed(WalletCore& core, const wire::TransferInput& input) {
        auto view = core.confirm(draft(core, input).draft_id);
        EXPECT_TRUE(view) << view.error();
        return view ? *view : OperationView{};
    }

    /// The backend's report of the record's operation: created before any update, `receipt`
    /// as the hash of a native operation or the platform id of a group one.
    static wire::RemoteOperation report(const Record& record, wire::RemoteStatus status,
                                        std::string updated_at,
                                        std::optional<std::string> receipt) {
        const bool native = record.prepared.kind == wire::Kind::Native;
        return wire::RemoteOperation{record.operation_id(),
                                     record.prepared.kind,
                                     record.prepared.group_id,
                                     record.prepared.from,
                                     record.prepared.recipient,
                                     record.prepared.amount,
                                     status,
                                     native ? receipt : std::nullopt,
                                     native ? std::nullopt : receipt,
                                     std::nullopt,
                                     "2023-11-14T20:00:00Z",
                                     std::move(updated_at)};
    }

    static std::string text_of(const wire::RemoteOperation& remote) {
        return compact(wire::to_json(remote));
    }

    /// Fails the journal's next write: a directory stands where "journal.json" goes.
    void break_journal() { zarvo_testing::plant_dir(store() / "journal.json", 0700); }
};

}  // namespace zarvo_wallet_core
