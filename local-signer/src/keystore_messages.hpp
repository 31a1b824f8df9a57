/*
 * Holds the message codes that the key-file functions return, grouped by the operation that
 * produces them.
 */
#pragma once

#include "base/result.hpp"

// Every message of the key-file operations, as the wallet core passes them on.
namespace zarvo_local_signer::keystore_messages {

inline constexpr base::Code DESTINATION_EXISTS{"destination exists"};
// The range in this text must track PASSWORD_MIN and PASSWORD_MAX in keystore.cpp.
inline constexpr base::Code PASSWORD_LENGTH{"password must contain 12..1024 bytes"};
inline constexpr base::Code CREATION_FAILED{"keystore creation failed"};
// Used both for a MAC mismatch and for a key that fails after decryption, so it does not say which
// happened.
inline constexpr base::Code WRONG_PASSWORD{"invalid keystore or password"};
inline constexpr base::Code INVALID_KEYSTORE{"invalid or unsupported Web3 v3 keystore"};

// These five map the fs_guard write results one to one through write_message.
inline constexpr base::Code TEMP_FAILED{"cannot create private temporary file"};
inline constexpr base::Code WRITE_FAILED{"cannot write keystore"};
inline constexpr base::Code SYNC_FAILED{"cannot sync keystore"};
inline constexpr base::Code PERSIST_FAILED{"destination exists or cannot be created"};
inline constexpr base::Code DIR_SYNC_FAILED{"directory sync failed; destination may exist"};

// These come from read_message, which also gives OPEN_FAILED for a missing file.
inline constexpr base::Code OPEN_FAILED{"cannot open regular file"};
inline constexpr base::Code INSPECT_FAILED{"cannot inspect file"};
inline constexpr base::Code REJECTED{"invalid file type, permissions or size"};
inline constexpr base::Code TOO_LARGE{"file too large"};
inline constexpr base::Code READ_FAILED{"cannot read file"};

}  // namespace zarvo_local_signer::keystore_messages
