import { view } from "../testing/views";
import { chooseScreen, type Screen } from "./chooseScreen";

test("each state shows exactly one screen, first match winning", () => {
  const zarvoOff = { enabled: false, ready: false, balance: null, operations: [], legacyPending: false };
  const cases: { name: string; input: Parameters<typeof chooseScreen>[0]; screen: Screen | null }[] = [
    { name: "connecting", input: { view: null, connecting: true, bootError: null, busyAction: null }, screen: "boot" },
    { name: "connecting again after an error", input: { view: null, connecting: true, bootError: "x", busyAction: null }, screen: "boot" },
    { name: "boot error", input: { view: null, connecting: false, bootError: "x", busyAction: null }, screen: "bootError" },
    { name: "nothing yet", input: { view: null, connecting: false, bootError: null, busyAction: null }, screen: null },
    { name: "no wallet", input: { view: view(1, { hasWallet: false, locked: false }), connecting: false, bootError: null, busyAction: null }, screen: "onboarding" },
    { name: "no wallet while connecting", input: { view: view(1, { hasWallet: false }), connecting: true, bootError: null, busyAction: null }, screen: "onboarding" },
    { name: "locked", input: { view: view(1), connecting: false, bootError: null, busyAction: null }, screen: "unlock" },
    { name: "locked with backup required", input: { view: view(1, { backupRequired: true }), connecting: false, bootError: null, busyAction: null }, screen: "unlock" },
    { name: "sign-in after unlock", input: { view: view(1, { locked: false }), connecting: false, bootError: null, busyAction: "unlock" }, screen: "unlock" },
    { name: "unlocked needing backup during unlock", input: { view: view(1, { locked: false, backupRequired: true }), connecting: false, bootError: null, busyAction: "unlock" }, screen: "backup" },
    { name: "signed in during unlock", input: { view: view(1, { locked: false, authenticated: true }), connecting: false, bootError: null, busyAction: "unlock" }, screen: "zarvo" },
    { name: "backup required", input: { view: view(1, { locked: false, backupRequired: true }), connecting: false, bootError: null, busyAction: null }, screen: "backup" },
    { name: "signed in, private-token mode", input: { view: view(1, { locked: false, authenticated: true }), connecting: false, bootError: null, busyAction: null }, screen: "zarvo" },
    { name: "signed in, mode off", input: { view: view(1, { locked: false, authenticated: true, zarvo: zarvoOff }), connecting: false, bootError: null, busyAction: null }, screen: "portfolio" },
    { name: "signed in, no private-token state", input: { view: view(1, { locked: false, authenticated: true, zarvo: undefined }), connecting: false, bootError: null, busyAction: null }, screen: "portfolio" },
    { name: "signed out", input: { view: view(1, { locked: false }), connecting: false, bootError: null, busyAction: null }, screen: "signIn" },
    { name: "signed out during login", input: { view: view(1, { locked: false }), connecting: false, bootError: null, busyAction: "login" }, screen: "signIn" },
  ];
  for (const row of cases) expect(chooseScreen(row.input), row.name).toBe(row.screen);
});
