#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/json_fwd.hpp"
#include "base/keccak.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "local-signer/secp.hpp"

namespace zarvo_local_signer {

namespace restricted {
struct NativeSigned;
struct Challenge;
struct PrivateRequest;
namespace noto {
struct Intent;
struct Challenge;
struct Authorization;
}  // namespace noto
}  // namespace restricted

struct Profile;
struct Intent;

/// The unlocked wallet key: a valid secp256k1 scalar and the address derived from it. Move-only;
/// the scalar lives in a wiping buffer and is overwritten when the signer is dropped or moved
/// from. Every method only reads the signer, so one signer may sign from several threads.
class UnlockedSigner {
  public:
    /// Decrypts a key file of the wallet's Web3 v3 dialect with the password (12 to 1,024 bytes,
    /// owned and wiped by the caller). Returns exactly what `unlock` returns: the signer, or one of
    /// "password must contain 12..1024 bytes", "invalid or unsupported Web3 v3 keystore",
    /// "invalid keystore or password". Leaves no copy of the key or derived key behind.
    [[nodiscard]] static base::Result<UnlockedSigner> decrypt(
        std::span<const std::uint8_t> key_file, std::string_view password);

    /// A signer for a raw 32-byte private key (copied; the caller wipes its own copy).
    /// Fails with "invalid private key" when the scalar is zero or not below the group order.
    [[nodiscard]] static base::Result<UnlockedSigner> from_scalar(ScalarView scalar);

    UnlockedSigner(UnlockedSigner&&) noexcept = default;
    UnlockedSigner& operator=(UnlockedSigner&&) noexcept = default;
    UnlockedSigner(const UnlockedSigner&) = delete;
    UnlockedSigner& operator=(const UnlockedSigner&) = delete;
    ~UnlockedSigner() = default;

    /// The wallet's 20-byte address.
    const Address& address() const { return m_address; }

    /// Builds the native transfer (`restricted::native_tx`) and signs it as a legacy EIP-155
    /// transaction. Returns the raw transaction and its hash, or the message of `native_tx`, or
    /// "native signing failed".
    [[nodiscard]] base::Result<restricted::NativeSigned> sign_native(std::string_view to,
                                                                     std::string_view amount,
                                                                     std::string_view nonce) const;

    /// Checks the sign-in challenge for this signer's address at `now_ms` (Unix milliseconds) and
    /// signs its message as an EIP-191 personal message. Returns "0x" and 130 lower-case digits
    /// (r, s, v = 27 + parity), or the message of `restricted::validate_challenge`, or
    /// "SIWE signing failed".
    [[nodiscard]] base::Result<std::string> sign_siwe(const restricted::Challenge& challenge,
                                                      std::int64_t now_ms) const;

    /// Checks the group transfer under the private network's rules (`restricted_private`), then
    /// the deadline window (now, now + 600], and signs it with `sign_at`, keeping the signed
    /// message and its signature. Fails with the message of `restricted_private`, "invalid
    /// private deadline", the message of `sign_at`, or "private signing failed".
    [[nodiscard]] base::Result<restricted::PrivateRequest> sign_private(const Profile& profile,
                                                                        const Intent& intent,
                                                                        std::uint64_t now) const;

    /// Checks that the intent's sender is this signer ("Z signer mismatch", before anything
    /// else), validates the challenge against the intent at `now` (Unix seconds; the messages of
    /// `noto::Intent::validate`), then signs the transfer digest and the approval digest, each
    /// with v = the recovery parity. Fails with "Z signing failed" when a signature cannot be made.
    [[nodiscard]] base::Result<restricted::noto::Authorization> sign_noto_transfer(
        const restricted::noto::Intent& intent, const restricted::noto::Challenge& challenge,
        std::uint64_t now) const;

  private:
    // Tests sign the shared sign-in vectors, written for one backend host, in builds for another.
    friend class SignerProbe;

    // The forwarded-transfer signer signs its own rebuilt digest (forward.hpp).
    friend base::Result<base::json::Value> sign_at(const UnlockedSigner&, const Profile&,
                                                   const Intent&, std::uint64_t);

    UnlockedSigner(base::Secret scalar, const Address& address);

    /// `sign_siwe` for the sign-in host `host` in place of the build's backend host.
    [[nodiscard]] base::Result<std::string> sign_siwe_for(const restricted::Challenge& challenge,
                                                          std::int64_t now_ms,
                                                          std::string_view host) const;

    /// The scalar as the secp wrapper takes it; valid for the signer's life.
    ScalarView scalar() const { return ScalarView{m_scalar.data(), 32}; }

    /// Signs a 32-byte digest with this key (RFC 6979, low s, parity 0 or 1); fails with
    /// "signing failed". The building block of every signing method.
    [[nodiscard]] base::Result<RecoverableSignature> sign_digest(const base::Hash32& digest) const;

    base::Secret m_scalar;
    Address m_address{};
    /// The address in EIP-55 form, derived once: every sign-in message carries it.
    std::string m_checksummed;
};

}  // namespace zarvo_local_signer
