import { useEffect, useRef } from "react";
import type { AppView } from "../core/types";
import type { WalletStore } from "../core/walletStore";

const REPORT_INTERVAL_MS = 4000;

/** Tells the host the user is at work, at most every 4000 ms, while an unlocked wallet is shown,
 *  so the idle lock does not fire under the user's hands. */
export function useActivityReporting(store: WalletStore, view: AppView | null): void {
  const lastReport = useRef(0);
  const active = view !== null && view.wallet.hasWallet && !view.wallet.locked;
  useEffect(() => {
    if (!active) return;
    const onInput = () => {
      const now = Date.now();
      if (now - lastReport.current < REPORT_INTERVAL_MS) return;
      lastReport.current = now;
      store.activity().catch(() => undefined);
    };
    const options = { passive: true };
    window.addEventListener("pointerdown", onInput, options);
    window.addEventListener("keydown", onInput, options);
    return () => {
      window.removeEventListener("pointerdown", onInput);
      window.removeEventListener("keydown", onInput);
    };
  }, [active, store]);
}
