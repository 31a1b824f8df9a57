/*
 * Builds a WalletCore that takes ownership of its storage, shared clock and instance name by
 * moving each in.
 */
#include "wallet-core/wallet_core.hpp"

#include <utility>

namespace zarvo_wallet_core {

WalletCore::WalletCore(storage::Storage storage, std::shared_ptr<const Clock> clock,
                       std::string instance)
    : m_instance(std::move(instance)), m_clock(std::move(clock)), m_storage(std::move(storage)) {}

}  // namespace zarvo_wallet_core
