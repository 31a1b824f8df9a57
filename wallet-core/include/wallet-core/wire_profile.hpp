#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

/// The backend's network, profile and balance records. The readers check the JSON form only
/// (keys, types, array lengths); every value rule belongs to the operations that accept them.
/// Readers take either the object form or the array of values in field order and fail with one
/// message naming the record; writers never write a `recipients` list. All functions are pure.
namespace zarvo_wallet_core::wire {

/// The chain the backend serves; JSON keys chainId, name, nativeSymbol, nativeDecimals.
struct Network {
    std::string chain_id;
    std::string name;
    std::string native_symbol;
    std::uint8_t native_decimals = 0;

    friend bool operator==(const Network&, const Network&) = default;
};

/// The wallet as the backend knows it; JSON keys address, organizationId, label.
struct Wallet {
    std::string address;
    std::string organization_id;
    std::string label;

    friend bool operator==(const Wallet&, const Wallet&) = default;
};

/// One entry of a recipient list; read only, never written.
struct Recipient {
    std::string address;
    std::string label;

    friend bool operator==(const Recipient&, const Recipient&) = default;
};

/// One private group; JSON keys id, name, forwarder, token, store, symbol, decimals, recipients.
/// The array form may leave out the last value (recipients).
struct Group {
    std::string id;
    std::string name;
    std::string forwarder;
    std::string token;
    std::string store;
    std::string symbol;
    std::uint8_t decimals = 0;
    /// None when missing or null, which is not the same as an empty list.
    std::optional<std::vector<Recipient>> recipients;

    friend bool operator==(const Group&, const Group&) = default;
};

/// The reply of GET "/v1/profile"; JSON keys network, wallet, recipients, groups.
struct Profile {
    Network network;
    Wallet wallet;
    std::optional<std::vector<Recipient>> recipients;
    std::vector<Group> groups;

    /// Equal when every field is, recursively; list order counts and none differs from empty.
    friend bool operator==(const Profile&, const Profile&) = default;
};

/// One amount in base units as decimal text; JSON key balance.
struct Balance {
    std::string balance;

    friend bool operator==(const Balance&, const Balance&) = default;
};

/// The balance of one private group; JSON keys groupId, balance.
struct GroupBalance {
    std::string group_id;
    std::string balance;

    friend bool operator==(const GroupBalance&, const GroupBalance&) = default;
};

/// The reply of GET "/v1/balances"; JSON keys native, private.
struct Balances {
    Balance native;
    std::vector<GroupBalance> private_balances;

    friend bool operator==(const Balances&, const Balances&) = default;
};

/// Readers of one record inside a parsed value. Fail with "invalid <Record> record".
[[nodiscard]] base::Result<Network> read_network(const base::json::Value& v);
[[nodiscard]] base::Result<Wallet> read_wallet(const base::json::Value& v);
[[nodiscard]] base::Result<Recipient> read_recipient(const base::json::Value& v);
[[nodiscard]] base::Result<Group> read_group(const base::json::Value& v);
/// None for JSON null, else a group (the journal record's "group").
[[nodiscard]] base::Result<std::optional<Group>> read_optional_group(const base::json::Value& v);
[[nodiscard]] base::Result<Profile> read_profile(const base::json::Value& v);
[[nodiscard]] base::Result<Balance> read_balance(const base::json::Value& v);
[[nodiscard]] base::Result<GroupBalance> read_group_balance(const base::json::Value& v);
[[nodiscard]] base::Result<Balances> read_balances(const base::json::Value& v);

/// Whole-body readers: one record with only space, tab, CR and LF around it. The caller bounds
/// the body's size first. Fail with "invalid JSON" or the record reader's message.
[[nodiscard]] base::Result<Profile> parse_profile(std::string_view body);
[[nodiscard]] base::Result<Balances> parse_balances(std::string_view body);
[[nodiscard]] base::Result<Balance> parse_balance(std::string_view body);

/// Writers: the object form, keys in field order, `recipients` left out.
base::json::Value to_json(const Network& network);
base::json::Value to_json(const Wallet& wallet);
base::json::Value to_json(const Group& group);
/// JSON null for none (the journal record's "group").
base::json::Value to_json(const std::optional<Group>& group);
base::json::Value to_json(const Profile& profile);
base::json::Value to_json(const Balance& balance);
base::json::Value to_json(const GroupBalance& balance);
base::json::Value to_json(const Balances& balances);

}  // namespace zarvo_wallet_core::wire
