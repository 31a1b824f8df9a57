#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/keccak.hpp"
#include "base/u256.hpp"
#include "local-signer/secp.hpp"

/// EIP-712 typed-data hashing for the few types the signer builds. Pure; any thread.
namespace zarvo_local_signer::eip712 {

/// Keccak-256 of a type's encoded form (the struct's own type string followed by those of the
/// types it references, sorted by name).
base::Hash32 type_hash(std::string_view encoded_type);

/// hashStruct: Keccak-256 of the type hash and each member encoded as one 32-byte word, in the
/// order the members are added. Each member method returns the hasher for chaining.
class StructHash {
  public:
    explicit StructHash(const base::Hash32& type_hash);

    /// A bytes32 value, or the hash of a referenced struct or array, as is.
    StructHash& word(std::span<const std::uint8_t, 32> word);
    /// An address, left-padded with zeros.
    StructHash& address(const Address& address);
    /// A uintN of any width as a full big-endian word (a uint48 or uint64 included).
    StructHash& uint(const base::U256& value);
    StructHash& uint(std::uint64_t value);
    /// A bytesN (N <= 32), right-padded with zeros.
    StructHash& fixed_bytes(std::span<const std::uint8_t> bytes);
    /// A dynamic `bytes` member: its Keccak-256.
    StructHash& bytes(std::span<const std::uint8_t> bytes);

    /// The struct hash; the hasher must not be used afterwards.
    base::Hash32 finalize();

  private:
    base::Keccak256 m_keccak;
};

/// The separator of a domain with exactly name, version, chainId and verifyingContract, typed
/// EIP712Domain(string name,string version,uint256 chainId,address verifyingContract). Takes
/// the Keccak-256 of the name and of the version, so that callers hash constant texts once.
base::Hash32 domain_separator(const base::Hash32& name_hash, const base::Hash32& version_hash,
                              const base::U256& chain_id, const Address& verifying_contract);

/// The digest to sign: Keccak-256 of 0x19 0x01, the domain separator and the struct hash.
base::Hash32 signing_hash(const base::Hash32& domain_separator, const base::Hash32& struct_hash);

}  // namespace zarvo_local_signer::eip712
