import type { AppView } from "../core/types";
import { signedIn, unlocked, view } from "../testing/views";
import type { BusyAction } from "./busy";
import { chooseScreen, type Screen } from "./chooseScreen";

test("each state shows exactly one screen, first match winning", () => {
  const zarvoOff = { enabled: false, ready: false, balance: null, operations: [], legacyPending: false };
  const cases: [string, AppView | null, BusyAction, Screen | null, boolean?, string?][] = [
    // name, view, busy action, screen, connecting, boot error
    ["connecting", null, null, "boot", true],
    ["connecting again after an error", null, null, "boot", true, "error"],
    ["boot error", null, null, "bootError", false, "error"],
    ["nothing yet", null, null, null, false],
    ["no wallet", view(1, { hasWallet: false, locked: false }), null, "onboarding"],
    ["no wallet while connecting", view(1, { hasWallet: false }), null, "onboarding", true],
    ["locked", view(1), null, "unlock"],
    ["locked with backup required", view(1, { backupRequired: true }), null, "unlock"],
    ["sign-in after an unlock", view(1, unlocked), "unlock", "unlock"],
    ["backup required after an unlock", view(1, { ...unlocked, backupRequired: true }), "unlock", "backup"],
    ["signed in during the unlock", view(1, signedIn), "unlock", "zarvo"],
    ["backup required", view(1, { ...unlocked, backupRequired: true }), null, "backup"],
    ["signed in, private-token mode", view(1, signedIn), null, "zarvo"],
    ["signed in, mode off", view(1, { ...signedIn, zarvo: zarvoOff }), null, "portfolio"],
    ["signed in, no private-token state", view(1, { ...signedIn, zarvo: undefined }), null, "portfolio"],
    ["signed out", view(1, unlocked), null, "signIn"],
    ["signed out while signing in", view(1, unlocked), "login", "signIn"],
    ["signed out while locking", view(1, unlocked), "lock", "signIn"],
  ];
  for (const [name, current, busyAction, screen, connecting = false, bootError = null] of cases) {
    expect(chooseScreen({ view: current, connecting, bootError, busyAction }), name).toBe(screen);
  }
});
