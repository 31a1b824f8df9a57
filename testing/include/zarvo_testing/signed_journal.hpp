#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hex.hpp"
#include "local-signer/native.hpp"
#include "local-signer/private_request.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "wallet-core/journal.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/validation.hpp"

/// Journal records signed through the signer, as the core would have stored them, for tests and
/// benchmarks of the code that re-verifies them. Failures throw: they mean the fixture is wrong.
namespace zarvo_testing {

namespace core = zarvo_wallet_core;

inline constexpr std::string_view PAYEE = "0x1111111111111111111111111111111111111111";
inline constexpr std::string_view GROUP_FORWARDER = "0x2222222222222222222222222222222222222222";
inline constexpr std::string_view GROUP_TOKEN = "0x3333333333333333333333333333333333333333";
inline constexpr std::string_view GROUP_STORE = "0x4444444444444444444444444444444444444444";
/// The signing time of private records and the deadline they carry (inside the signer's window).
inline constexpr std::uint64_t SIGNED_AT = 1'700'000'000;
inline constexpr std::string_view DEADLINE = "1700000300";

template <class T>
T must(base::Result<T> result) {
    if (!result) throw std::runtime_error(std::string(result.error()));
    return std::move(*result);
}

/// The address text of a signer.
inline std::string address_of(const zarvo_local_signer::UnlockedSigner& signer) {
    return base::to_hex_prefixed(signer.address());
}

/// A valid private group whose id ends in `tag` (a lower-case hexadecimal digit).
inline core::wire::Group signed_group(char tag = 'a') {
    return core::wire::Group{"0x" + std::string(63, 'a') + tag,
                             "Payroll",
                             std::string(GROUP_FORWARDER),
                             std::string(GROUP_TOKEN),
                             std::string(GROUP_STORE),
                             "QLP",
                             18,
                             std::nullopt};
}

/// The view the prepared transfer was confirmed with; its amount (at most 18 digits of base
/// units) is shown as "0." and the fraction.
inline core::DraftView draft_of(const core::wire::Prepared& prepared,
                                const std::optional<core::wire::Group>& group) {
    const std::string& units = prepared.amount;
    std::string fraction = std::string(18 - units.size(), '0') + units;
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return core::DraftView{must(core::id()),
                           prepared.kind,
                           prepared.group_id,
                           group ? std::optional(group->name) : std::nullopt,
                           std::string(group ? core::GROUP_SYMBOL : core::NATIVE_SYMBOL),
                           prepared.recipient,
                           "0." + fraction,
                           units,
                           1'700'000'000'000};
}

/// A native transfer of `amount` base units at `nonce`, signed by `signer`, in status Saved.
inline core::Record native_record(const zarvo_local_signer::UnlockedSigner& signer,
                                  std::uint64_t nonce, std::string amount = "5") {
    const std::string nonce_text = std::to_string(nonce);
    core::wire::Prepared prepared{core::wire::Kind::Native,
                                  std::nullopt,
                                  std::string(core::CHAIN_ID),
                                  address_of(signer),
                                  std::string(PAYEE),
                                  amount,
                                  amount,
                                  nonce_text,
                                  std::string(core::NATIVE_GAS),
                                  std::string(core::GAS_PRICE),
                                  std::nullopt,
                                  std::nullopt,
                                  std::nullopt};
    auto signed_tx = must(signer.sign_native(PAYEE, amount, nonce_text));
    core::DraftView draft = draft_of(prepared, std::nullopt);
    return core::Record{std::move(draft),
                        std::move(prepared),
                        std::nullopt,
                        core::wire::NativeBody{must(core::id()), std::move(signed_tx.raw)},
                        std::move(signed_tx.hash),
                        core::LocalStatus::Saved,
                        std::nullopt};
}

/// A private transfer in `group` at `nonce`, signed by `signer`, in status Saved.
inline core::Record private_record(const zarvo_local_signer::UnlockedSigner& signer,
                                   const core::wire::Group& group, std::uint64_t nonce) {
    core::wire::Prepared prepared{core::wire::Kind::Private,
                                  group.id,
                                  std::string(core::CHAIN_ID),
                                  address_of(signer),
                                  std::string(PAYEE),
                                  "7",
                                  "7",
                                  std::to_string(nonce),
                                  std::string(core::PRIVATE_GAS),
                                  std::string(core::GAS_PRICE),
                                  std::string(DEADLINE),
                                  group.forwarder,
                                  group.token};
    const core::PrivateInput input = core::private_input(prepared, group);
    auto request = must(signer.sign_private(input.profile, input.intent, SIGNED_AT));
    core::DraftView draft = draft_of(prepared, group);
    return core::Record{std::move(draft),
                        std::move(prepared),
                        group,
                        core::wire::PrivateBody{must(core::id()), group.id, std::move(request)},
                        std::nullopt,
                        core::LocalStatus::Saved,
                        std::nullopt};
}

/// The record as the backend reported it confirmed: with its remote operation (the expected
/// hash of a native record, a platform id for a private one) and in status Confirmed.
inline core::Record confirmed(core::Record record) {
    const bool native = record.prepared.kind == core::wire::Kind::Native;
    record.remote =
        core::wire::RemoteOperation{record.operation_id(),
                                    record.prepared.kind,
                                    record.prepared.group_id,
                                    record.prepared.from,
                                    record.prepared.recipient,
                                    record.prepared.amount,
                                    core::wire::RemoteStatus::Confirmed,
                                    native ? record.expected_hash : std::nullopt,
                                    native ? std::nullopt : std::optional<std::string>("paladin-1"),
                                    std::nullopt,
                                    "2024-01-01T00:00:00Z",
                                    "2024-01-01T00:00:05Z"};
    record.status = core::LocalStatus::Confirmed;
    return record;
}

/// The compact text of "journal.json" for the owner and records.
inline std::string journal_text(std::string owner, std::vector<core::Record> records) {
    return core::compact(core::to_json(core::Journal{
        core::JOURNAL_VERSION, std::string(core::CHAIN_ID), std::move(owner), std::move(records)}));
}

}  // namespace zarvo_testing
