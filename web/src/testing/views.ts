import type { AppView, Snapshot } from "../core/types";

export const ADDRESS = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

/** A wallet view with the given revision; the wallet starts locked with no session. */
export function view(revision: number, wallet: Partial<Snapshot> = {}): AppView {
  return {
    revision,
    wallet: {
      hasWallet: true,
      backupRequired: false,
      address: ADDRESS,
      locked: true,
      authenticated: false,
      sessionExpiresAt: null,
      network: {
        chainId: "263031",
        name: "Zarvo Testnet",
        nativeSymbol: "QLN",
        nativeDecimals: 18,
      },
      profile: null,
      balances: null,
      operations: [],
      storageBlocked: false,
      zarvo: { enabled: true, ready: false, balance: null, operations: [], legacyPending: false },
      ...wallet,
    },
    lastSyncAt: null,
    syncError: null,
  };
}

export const signedIn = { locked: false, authenticated: true } as const;
export const unlocked = { locked: false, authenticated: false } as const;
