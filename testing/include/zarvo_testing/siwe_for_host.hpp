#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "local-signer/siwe.hpp"
#include "local-signer/unlocked_signer.hpp"

namespace zarvo_local_signer {

/// Test access to the sign-in signature for a named backend host: the shared sign-in vectors are
/// written for one host and checked in builds that sign in to another.
class SignerProbe {
  public:
    /// `UnlockedSigner::sign_siwe` with `host` in place of the build's backend host.
    static base::Result<std::string> sign_siwe_for(const UnlockedSigner& signer,
                                                   const restricted::Challenge& challenge,
                                                   std::int64_t now_ms, std::string_view host) {
        return signer.sign_siwe_for(challenge, now_ms, host);
    }
};

}  // namespace zarvo_local_signer
