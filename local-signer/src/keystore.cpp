/*
 * Creates, reads and unlocks password-protected key files. create draws a random 32-byte scalar
 * plus a salt, IV and UUID, and encrypts them through encrypt_keystore. It then re-reads the
 * result with validate_keystore and only after that writes it atomically. unlock runs
 * decrypt_keystore and turns the recovered scalar into an UnlockedSigner. The two switch helpers
 * translate fs_guard results into the shared keystore_messages codes, so callers see one message
 * set whichever layer failed.
 */
#include "local-signer/keystore.hpp"

#include <sys/stat.h>

#include "base/random.hpp"
#include "base/secret.hpp"
#include "keystore_format.hpp"
#include "keystore_messages.hpp"
#include "local-signer/fs_guard.hpp"
#include "local-signer/keystore_crypto.hpp"

namespace zarvo_local_signer {
namespace {

using namespace keystore_messages;

// Both bounds are inclusive and count bytes, not characters; the PASSWORD_LENGTH text states the
// same 12..1024 range.
constexpr std::size_t PASSWORD_MIN = 12;
constexpr std::size_t PASSWORD_MAX = 1024;

bool password_length_ok(std::string_view password) {
    return password.size() >= PASSWORD_MIN && password.size() <= PASSWORD_MAX;
}

// An enum value outside the listed cases also ends at TEMP_FAILED, since the switch has no
// default.
base::Status write_message(fs_guard::WriteResult result) {
    using enum fs_guard::WriteResult;
    switch (result) {
        case Written:
            return {};
        case WriteFailed:
            return std::unexpected(WRITE_FAILED);
        case SyncFailed:
            return std::unexpected(SYNC_FAILED);
        case PersistFailed:
            return std::unexpected(PERSIST_FAILED);
        case DirSyncFailed:
            return std::unexpected(DIR_SYNC_FAILED);
        case TempFailed:
            break;
    }
    return std::unexpected(TEMP_FAILED);
}

// NotFound and OpenFailed share one message, so callers cannot tell a missing file from one that
// would not open; unlisted values end at READ_FAILED.
base::Code read_message(fs_guard::imp::ReadFailure failure) {
    using enum fs_guard::imp::ReadFailure;
    switch (failure) {
        case NotFound:
        case OpenFailed:
            return OPEN_FAILED;
        case InspectFailed:
            return INSPECT_FAILED;
        case Rejected:
            return REJECTED;
        case TooLarge:
            return TOO_LARGE;
        case ReadFailed:
            break;
    }
    return READ_FAILED;
}

}  // namespace

base::Result<Address> create(const std::filesystem::path& destination, std::string_view password) {
    struct stat existing;
    // lstat does not follow links, so even a dangling symlink at the destination counts as
    // existing; this check and the password check both run before the costly scrypt derivation.
    if (::lstat(destination.c_str(), &existing) == 0) return std::unexpected(DESTINATION_EXISTS);
    if (!password_length_ok(password)) return std::unexpected(PASSWORD_LENGTH);

    base::Secret key(32);
    KeystoreSeed seed;
    if (!base::random_bytes(key.bytes()) || !base::random_bytes(seed.salt) ||
        !base::random_bytes(seed.iv) || !base::random_bytes(seed.uuid)) {
        return std::unexpected(CREATION_FAILED);
    }
    const ScalarView scalar{key.data(), 32};
    const auto address = address_of_scalar(scalar);
    // address_of_scalar can reject the random scalar; that is reported as a creation failure and
    // not retried.
    if (!address) return std::unexpected(CREATION_FAILED);
    const auto file = encrypt_keystore(scalar, password, seed);
    if (!file) return std::unexpected(file.error());
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(file->data()),
                                              file->size()};
    // Running the freshly built text through the reader means nothing is written that
    // read_keystore_fields would later refuse.
    if (!validate_keystore(bytes)) return std::unexpected(INVALID_KEYSTORE);
    const auto written = write_new(destination, bytes);
    if (!written) return std::unexpected(written.error());
    return *address;
}

base::Result<std::vector<std::uint8_t>> read_regular(const std::filesystem::path& path,
                                                     bool owner_only) {
    // KEYSTORE_LIMIT caps the read at 65536 bytes, the same limit the JSON parser is given.
    auto bytes = fs_guard::imp::read_regular(path, owner_only, KEYSTORE_LIMIT);
    if (!bytes) return std::unexpected(read_message(bytes.error()));
    return std::move(*bytes);
}

base::Result<std::vector<std::uint8_t>> read_keystore(const std::filesystem::path& path) {
    return read_regular(path, true);
}

base::Status validate_keystore(std::span<const std::uint8_t> bytes) {
    const auto fields = read_keystore_fields(bytes);
    if (!fields) return std::unexpected(fields.error());
    return {};
}

base::Status write_new(const std::filesystem::path& destination,
                       std::span<const std::uint8_t> bytes) {
    return write_message(fs_guard::write_atomic(destination, bytes, false));
}

base::Result<UnlockedSigner> unlock(std::span<const std::uint8_t> bytes,
                                    std::string_view password) {
    // Length is checked before decrypt_keystore, so a password that could never have been set
    // costs no key derivation and reports PASSWORD_LENGTH rather than WRONG_PASSWORD.
    if (!password_length_ok(password)) return std::unexpected(PASSWORD_LENGTH);
    const auto key = decrypt_keystore(bytes, password);
    if (!key) return std::unexpected(key.error());
    auto signer = UnlockedSigner::from_scalar(ScalarView{key->data(), 32});
    // A scalar that passes the MAC but is not a usable signing key is reported like a wrong
    // password.
    if (!signer) return std::unexpected(WRONG_PASSWORD);
    return signer;
}

base::Result<UnlockedSigner> UnlockedSigner::decrypt(std::span<const std::uint8_t> key_file,
                                                     std::string_view password) {
    return unlock(key_file, password);
}

}  // namespace zarvo_local_signer
