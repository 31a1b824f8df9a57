/*
 * Provides EIP-712 hashing pieces. StructHash feeds a type hash and then one 32-byte word per
 * member into a single Keccak-256 stream; each member method encodes one field as a word and
 * returns the builder, so calls chain in the type string's field order. domain_separator builds on
 * StructHash for the fixed domain type, and signing_hash joins a separator with a struct hash into
 * the final digest.
 */
#include "local-signer/eip712.hpp"

#include <algorithm>
#include <array>
#include <cassert>

#include "local-signer/abi.hpp"

namespace zarvo_local_signer::eip712 {

base::Hash32 type_hash(std::string_view encoded_type) {
    return base::keccak256(encoded_type);
}

StructHash::StructHash(const base::Hash32& type_hash) {
    // The type hash is always the first word, so it must come from the exact type string whose
    // fields are added after it.
    m_keccak.update(type_hash);
}

StructHash& StructHash::word(std::span<const std::uint8_t, 32> word) {
    m_keccak.update(word);
    return *this;
}

StructHash& StructHash::address(const Address& address) {
    return word(address_word(address));
}

StructHash& StructHash::uint(const base::U256& value) {
    return word(value.to_be());
}

StructHash& StructHash::uint(std::uint64_t value) {
    return uint(base::U256::from_u64(value));
}

// Fixed-size bytes are left-aligned in the word and zero-padded on the right, unlike the
// right-aligned uint words.
StructHash& StructHash::fixed_bytes(std::span<const std::uint8_t> bytes) {
    assert(bytes.size() <= 32);
    Word padded{};
    std::copy(bytes.begin(), bytes.end(), padded.begin());
    return word(padded);
}

// Dynamic bytes contribute their Keccak-256, not the bytes themselves.
StructHash& StructHash::bytes(std::span<const std::uint8_t> bytes) {
    return word(base::keccak256(bytes));
}

base::Hash32 StructHash::finalize() {
    return m_keccak.finalize();
}

base::Hash32 domain_separator(const base::Hash32& name_hash, const base::Hash32& version_hash,
                              const base::U256& chain_id, const Address& verifying_contract) {
    // A function-local static, hashed once on first use.
    static const base::Hash32 DOMAIN_TYPE = type_hash(
        "EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)");
    return StructHash(DOMAIN_TYPE)
        .word(name_hash)
        .word(version_hash)
        .uint(chain_id)
        .address(verifying_contract)
        .finalize();
}

base::Hash32 signing_hash(const base::Hash32& domain_separator, const base::Hash32& struct_hash) {
    // The two-byte 0x19 0x01 prefix marks structured data in this digest.
    constexpr std::array<std::uint8_t, 2> PREFIX{0x19, 0x01};
    return base::Keccak256{}.update(PREFIX).update(domain_separator).update(struct_hash).finalize();
}

}  // namespace zarvo_local_signer::eip712
