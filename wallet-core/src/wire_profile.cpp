/*
 * Reads and writes the profile and balance records exchanged on the wire: network, wallet,
 * recipients, groups, and native and per-group balances. Each reader pairs a RecordReader with a
 * field table and its own error code. Nested records are read by handing the inner reader to
 * field, or to list_of for arrays. The parse_ functions apply a reader to a raw text body. The
 * writers use the tables' key names, but they never write recipient lists.
 */
#include "wallet-core/wire_profile.hpp"

#include "record_io.hpp"

namespace zarvo_wallet_core::wire {

namespace {

using base::json::Field;
using base::json::Value;
using record_io::RecordReader;

using record_io::INVALID_JSON;
constexpr base::Code INVALID_NETWORK = "invalid Network record";
constexpr base::Code INVALID_WALLET = "invalid Wallet record";
constexpr base::Code INVALID_RECIPIENT = "invalid Recipient record";
constexpr base::Code INVALID_GROUP = "invalid Group record";
constexpr base::Code INVALID_PROFILE = "invalid Profile record";
constexpr base::Code INVALID_BALANCE = "invalid Balance record";
constexpr base::Code INVALID_GROUP_BALANCE = "invalid GroupBalance record";
constexpr base::Code INVALID_BALANCES = "invalid Balances record";

constexpr Field NETWORK_FIELDS[] = {{"chainId"}, {"name"}, {"nativeSymbol"}, {"nativeDecimals"}};
constexpr Field WALLET_FIELDS[] = {{"address"}, {"organizationId"}, {"label"}};
constexpr Field RECIPIENT_FIELDS[] = {{"address"}, {"label"}};
// The recipients flag matches read_group's use of optional_recipients; the other seven keys are
// read without an optional accessor.
constexpr Field GROUP_FIELDS[] = {{"id"},    {"name"},   {"forwarder"}, {"token"},
                                  {"store"}, {"symbol"}, {"decimals"},  {"recipients", true}};
// Only the trailing recipient list may be left out of a group's array form.
constexpr std::size_t GROUP_MIN_ARRAY = 7;
constexpr Field PROFILE_FIELDS[] = {{"network"}, {"wallet"}, {"recipients", true}, {"groups"}};
constexpr Field BALANCE_FIELDS[] = {{"balance"}};
constexpr Field GROUP_BALANCE_FIELDS[] = {{"groupId"}, {"balance"}};
constexpr Field BALANCES_FIELDS[] = {{"native"}, {"private"}};

// Wraps list_of in optional_of, so the result can carry no list at all; each element goes through
// read_recipient, with INVALID_RECIPIENT as the list's code.
base::Result<std::optional<std::vector<Recipient>>> optional_recipients(const Value& v) {
    return record_io::optional_of(v,
                                  record_io::list_of<Recipient>(read_recipient, INVALID_RECIPIENT));
}

}  // namespace

base::Result<Network> read_network(const Value& v) {
    RecordReader r(v, NETWORK_FIELDS, INVALID_NETWORK);
    // nativeDecimals is read with byte while chainId, though numeric in meaning, stays text.
    return r.finish(Network{r.text(0), r.text(1), r.text(2), r.byte(3)});
}

base::Result<Wallet> read_wallet(const Value& v) {
    RecordReader r(v, WALLET_FIELDS, INVALID_WALLET);
    return r.finish(Wallet{r.text(0), r.text(1), r.text(2)});
}

base::Result<Recipient> read_recipient(const Value& v) {
    RecordReader r(v, RECIPIENT_FIELDS, INVALID_RECIPIENT);
    return r.finish(Recipient{r.text(0), r.text(1)});
}

base::Result<Group> read_group(const Value& v) {
    // Only group records pass GROUP_MIN_ARRAY; the other readers in this file pass no such count.
    RecordReader r(v, GROUP_FIELDS, INVALID_GROUP, GROUP_MIN_ARRAY);
    return r.finish(Group{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5),
                          r.byte(6), r.field(7, optional_recipients)});
}

base::Result<std::optional<Group>> read_optional_group(const Value& v) {
    return record_io::optional_of(v, read_group);
}

base::Result<Profile> read_profile(const Value& v) {
    RecordReader r(v, PROFILE_FIELDS, INVALID_PROFILE);
    // Network and wallet are single nested records and recipients may be absent. groups is not
    // flagged optional, and each of its elements goes through read_group.
    return r.finish(Profile{r.field(0, read_network), r.field(1, read_wallet),
                            r.field(2, optional_recipients),
                            r.field(3, record_io::list_of<Group>(read_group, INVALID_GROUP))});
}

base::Result<Balance> read_balance(const Value& v) {
    RecordReader r(v, BALANCE_FIELDS, INVALID_BALANCE);
    return r.finish(Balance{r.text(0)});
}

base::Result<GroupBalance> read_group_balance(const Value& v) {
    RecordReader r(v, GROUP_BALANCE_FIELDS, INVALID_GROUP_BALANCE);
    return r.finish(GroupBalance{r.text(0), r.text(1)});
}

base::Result<Balances> read_balances(const Value& v) {
    RecordReader r(v, BALANCES_FIELDS, INVALID_BALANCES);
    // private is a list in which each element is a GroupBalance: a group id and its balance, both
    // text.
    return r.finish(Balances{
        r.field(0, read_balance),
        r.field(1, record_io::list_of<GroupBalance>(read_group_balance, INVALID_GROUP_BALANCE))});
}

base::Result<Profile> parse_profile(std::string_view body) {
    // INVALID_JSON is the code handed to body for the text itself; read_profile and its nested
    // readers supply the record-level codes.
    return record_io::body(body, read_profile, INVALID_JSON);
}

base::Result<Balances> parse_balances(std::string_view body) {
    return record_io::body(body, read_balances, INVALID_JSON);
}

base::Result<Balance> parse_balance(std::string_view body) {
    return record_io::body(body, read_balance, INVALID_JSON);
}

Value to_json(const Network& network) {
    return Value{{"chainId", network.chain_id},
                 {"name", network.name},
                 {"nativeSymbol", network.native_symbol},
                 {"nativeDecimals", network.native_decimals}};
}

Value to_json(const Wallet& wallet) {
    return Value{{"address", wallet.address},
                 {"organizationId", wallet.organization_id},
                 {"label", wallet.label}};
}

Value to_json(const Group& group) {
    // recipients is not written; the optional flag on that key in GROUP_FIELDS lets this output be
    // read back without it.
    return Value{{"id", group.id},
                 {"name", group.name},
                 {"forwarder", group.forwarder},
                 {"token", group.token},
                 {"store", group.store},
                 {"symbol", group.symbol},
                 {"decimals", group.decimals}};
}

Value to_json(const std::optional<Group>& group) {
    // An empty optional becomes a default Value, the counterpart of read_optional_group's use of
    // optional_of.
    return group ? to_json(*group) : Value();
}

Value to_json(const Profile& profile) {
    // The top-level recipients are left out as well; groups is written with array_of.
    return Value{{"network", to_json(profile.network)},
                 {"wallet", to_json(profile.wallet)},
                 {"groups", record_io::array_of(profile.groups)}};
}

Value to_json(const Balance& balance) {
    return Value{{"balance", balance.balance}};
}

Value to_json(const GroupBalance& balance) {
    return Value{{"groupId", balance.group_id}, {"balance", balance.balance}};
}

Value to_json(const Balances& balances) {
    // The keys match BALANCES_FIELDS, with private_balances written under the private key.
    return Value{{"native", to_json(balances.native)},
                 {"private", record_io::array_of(balances.private_balances)}};
}

}  // namespace zarvo_wallet_core::wire
