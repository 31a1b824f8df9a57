import type { AppView } from "../core/types";
import type { BusyAction } from "./busy";

export type Screen =
  | "boot"
  | "bootError"
  | "onboarding"
  | "unlock"
  | "backup"
  | "zarvo"
  | "portfolio"
  | "signIn";

export interface ScreenInputs {
  view: AppView | null;
  connecting: boolean;
  bootError: string | null;
  busyAction: BusyAction;
}

/** The one screen for the current state; null before anything can be shown. */
export function chooseScreen({
  view,
  connecting,
  bootError,
  busyAction,
}: ScreenInputs): Screen | null {
  if (view === null) {
    if (connecting) return "boot";
    return bootError !== null ? "bootError" : null;
  }
  const wallet = view.wallet;
  if (!wallet.hasWallet) return "onboarding";
  // The unlock screen stays while the sign-in that follows a successful unlock runs.
  const signingInAfterUnlock =
    busyAction === "unlock" && !wallet.authenticated && !wallet.backupRequired;
  if (wallet.locked || signingInAfterUnlock) return "unlock";
  if (wallet.backupRequired) return "backup";
  if (wallet.authenticated) return wallet.zarvo?.enabled === true ? "zarvo" : "portfolio";
  return "signIn";
}
