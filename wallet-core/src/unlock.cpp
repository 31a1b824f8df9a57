/*
 * Splits unlocking into three steps so the decryption can run apart from WalletCore. begin_unlock
 * locks the wallet and hands out the keystore with the current instance and generation.
 * UnlockJob::decrypt turns that job into a completion. finish_unlock accepts the completion only
 * if both values still match.
 */
#include "wallet-core/unlock.hpp"

#include <utility>

#include "local-signer/keystore.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core {

UnlockCompletion UnlockJob::decrypt(base::Secret password) && {
    UnlockCompletion completion{
        zarvo_local_signer::UnlockedSigner::decrypt(keystore, password.text()), std::move(instance),
        generation};
    // The password and the keystore copy are cleared once decryption ends; decrypt can only be
    // called on an rvalue job, so a job is used once.
    password.clear();
    keystore = {};
    return completion;
}

base::Result<UnlockJob> WalletCore::begin_unlock() {
    // Locked from here on whatever follows, and every earlier job is stale.
    lock();
    auto keystore = zarvo_local_signer::read_keystore(m_storage.dir() / storage::KEY_FILE);
    if (!keystore) return std::unexpected(keystore.error());
    return UnlockJob{m_instance, std::move(*keystore), m_generation};
}

base::Status WalletCore::finish_unlock(UnlockCompletion completion) {
    // Either mismatch means the job came from another WalletCore or from a begin_unlock that has
    // since been superseded.
    if (completion.instance != m_instance || completion.generation != m_generation) {
        return std::unexpected(base::Code{"STALE_UNLOCK"});
    }
    if (!completion.result) return std::unexpected(completion.result.error());
    return accept_signer(std::move(*completion.result));
}

}  // namespace zarvo_wallet_core
