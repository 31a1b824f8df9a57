import { createContext, useContext } from "react";
import { WalletStore } from "./walletStore";

/** The store of the page; tests give each render a store of its own. */
export const pageStore = new WalletStore();
export const WalletStoreContext = createContext(pageStore);

export function useWalletStore(): WalletStore {
  return useContext(WalletStoreContext);
}
