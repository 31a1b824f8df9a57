import { FakeShell } from "../testing/fakeShell";
import { signedIn, unlocked, view } from "../testing/views";
import type { AppView, DraftView, ZarvoView } from "./types";
import { errorCode } from "./errorCode";
import { WalletStore } from "./walletStore";

let shell: FakeShell;
let store: WalletStore;
beforeEach(() => {
  shell = new FakeShell().install();
  store = new WalletStore();
});

/** Feeds views through the "wallet-state" event after connecting with the first one. */
async function connectWith(first: AppView) {
  shell.reply("wallet_state", () => first);
  await store.connect();
}

const DRAFT: DraftView = {
  draftId: "0b8f3c1e-6d2a-4c1b-9f7e-1a2b3c4d5e6f",
  kind: "private",
  groupId: null,
  groupName: null,
  asset: "Z",
  recipient: "0x0000000000000000000000000000000000000001",
  amount: "1.5",
  amountBaseUnits: "15000",
  expiresAt: 1_700_000_060_000,
};

test("the first view is taken whatever its revision and never raises the epoch", async () => {
  await connectWith(view(0, { locked: true }));
  expect(store.getSnapshot()?.revision).toBe(0);
  expect(store.epoch).toBe(0);
  shell.emit("wallet-state", view(1));
  expect(store.getSnapshot()?.revision).toBe(1);
});

test("a view that is not newer is ignored without running a subscriber", async () => {
  await connectWith(view(5, unlocked));
  const runs = vi.fn();
  store.subscribe(runs);
  for (const revision of [5, 4, 0]) {
    shell.reply("wallet_refresh", () => view(revision, signedIn));
    const held = store.getSnapshot();
    await expect(store.refresh()).resolves.toBe(held);
    shell.emit("wallet-state", view(revision, { locked: true }));
  }
  expect(runs).not.toHaveBeenCalled();
  expect(store.getSnapshot()?.wallet.locked).toBe(false);
  expect(store.epoch).toBe(0);
});

test("a method resolves with a newer view that arrived first, never with an older one", async () => {
  await connectWith(view(1, unlocked));
  const answer = shell.hold<AppView>("wallet_refresh");
  const refresh = store.refresh();
  shell.emit("wallet-state", view(3, signedIn));
  answer.resolve(view(2, unlocked));
  await expect(refresh).resolves.toMatchObject({ revision: 3 });
});

test("subscribers run once each, in the order added; the same callback is held once", async () => {
  await connectWith(view(1));
  const order: string[] = [];
  const first = () => order.push("first");
  const second = () => order.push("second");
  store.subscribe(first);
  store.subscribe(second);
  const removeFirst = store.subscribe(first);
  shell.emit("wallet-state", view(2, unlocked));
  expect(order).toEqual(["first", "second"]);
  removeFirst();
  shell.emit("wallet-state", view(3, signedIn));
  expect(order).toEqual(["first", "second", "second"]);
});

test("a newer view that differs only in its revision is kept without running a subscriber", async () => {
  const zarvo: ZarvoView = { enabled: true, ready: false, balance: null, operations: [], legacyPending: false };
  const first = view(1, { ...signedIn, zarvo });
  const cases: { name: string; next: AppView; runs: number }[] = [
    { name: "the tick's view", next: view(2, { ...signedIn, zarvo: { ...zarvo } }), runs: 0 },
    { name: "a flag deep inside", next: view(2, { ...signedIn, zarvo: { ...zarvo, ready: true } }), runs: 1 },
    { name: "a null become a value", next: view(2, { ...signedIn, zarvo: { ...zarvo, balance: "0" } }), runs: 1 },
    { name: "a member more", next: view(2, { ...signedIn, zarvo: { ...zarvo, extra: 1 } as ZarvoView }), runs: 1 },
    { name: "the sync time", next: { ...view(2, { ...signedIn, zarvo }), lastSyncAt: 5 }, runs: 1 },
  ];
  for (const row of cases) {
    store = new WalletStore();
    await connectWith(first);
    const runs = vi.fn();
    store.subscribe(runs);
    shell.emit("wallet-state", row.next);
    expect(runs, row.name).toHaveBeenCalledTimes(row.runs);
    expect(store.getSnapshot(), row.name).toBe(row.next);
    // The kept view's revision is the one later views are compared with.
    shell.emit("wallet-state", view(2, { locked: true }));
    expect(store.getSnapshot(), row.name).toBe(row.next);
  }
});

test("an accepted lock or sign-out raises the epoch once, whoever caused it", async () => {
  const cases = [
    { name: "lock", from: unlocked, to: { locked: true, authenticated: false }, raise: 1 },
    { name: "sign-out", from: signedIn, to: unlocked, raise: 1 },
    { name: "lock and sign-out at once", from: signedIn, to: { locked: true, authenticated: false }, raise: 1 },
    { name: "stays locked", from: { locked: true, authenticated: false }, to: { locked: true, authenticated: false }, raise: 0 },
    { name: "unlock", from: { locked: true, authenticated: false }, to: unlocked, raise: 0 },
    { name: "sign-in", from: unlocked, to: signedIn, raise: 0 },
  ];
  for (const row of cases) {
    store = new WalletStore();
    shell = new FakeShell().install();
    await connectWith(view(1, row.from));
    shell.emit("wallet-state", view(2, row.to));
    expect(store.epoch, row.name).toBe(row.raise);
  }
});

test("every method invokes its command with its exact argument object", async () => {
  const cases: {
    call: (s: WalletStore) => Promise<unknown>;
    cmd: string;
    args: object;
    epoch: number;
    accepted: boolean;
  }[] = [
    { call: (s) => s.create("correct horse battery"), cmd: "wallet_create", args: { password: "correct horse battery" }, epoch: 1, accepted: true },
    { call: (s) => s.import("correct horse battery"), cmd: "wallet_import", args: { password: "correct horse battery" }, epoch: 1, accepted: true },
    { call: (s) => s.export(), cmd: "wallet_export", args: {}, epoch: 0, accepted: true },
    { call: (s) => s.unlock("pw"), cmd: "wallet_unlock", args: { password: "pw" }, epoch: 1, accepted: true },
    { call: (s) => s.lock(), cmd: "wallet_lock", args: {}, epoch: 1, accepted: true },
    { call: (s) => s.login("ABCD-1234"), cmd: "wallet_login", args: { accessCode: "ABCD-1234" }, epoch: 1, accepted: true },
    { call: (s) => s.login(), cmd: "wallet_login", args: {}, epoch: 1, accepted: true },
    { call: (s) => s.refresh(), cmd: "wallet_refresh", args: {}, epoch: 0, accepted: true },
    { call: (s) => s.activity(), cmd: "wallet_activity", args: {}, epoch: 0, accepted: false },
    { call: (s) => s.copyAddress(), cmd: "wallet_copy_address", args: {}, epoch: 0, accepted: false },
    { call: (s) => s.openExplorer("op-1"), cmd: "wallet_open_explorer", args: { operationId: "op-1" }, epoch: 0, accepted: false },
    { call: (s) => s.cancelDraft("d-1"), cmd: "wallet_cancel_draft", args: { draftId: "d-1" }, epoch: 0, accepted: true },
    { call: (s) => s.confirm("d-1"), cmd: "wallet_confirm", args: { draftId: "d-1" }, epoch: 0, accepted: true },
    {
      call: (s) => s.prepare({ kind: "native", recipient: "0xabc", amount: "1" }),
      cmd: "wallet_prepare",
      args: { input: { kind: "native", recipient: "0xabc", amount: "1" } },
      epoch: 0,
      accepted: true,
    },
  ];
  for (const row of cases) {
    shell = new FakeShell().install();
    store = new WalletStore();
    const answer = row.cmd === "wallet_prepare" ? { state: view(7, signedIn), draft: DRAFT } : view(7, signedIn);
    shell.reply(row.cmd, () => (row.accepted ? answer : "host answer"));
    const result = await row.call(store);
    expect(shell.invocations, row.cmd).toEqual([{ cmd: row.cmd, args: row.args }]);
    expect(store.epoch, row.cmd).toBe(row.epoch);
    expect(store.getSnapshot()?.revision ?? null, row.cmd).toBe(row.accepted ? 7 : null);
    if (!row.accepted) expect(result).toBe("host answer");
  }
});

test("login without a code leaves the key out of the argument object", async () => {
  shell.reply("wallet_login", () => view(1, signedIn));
  await store.login();
  expect("accessCode" in shell.invocations[0].args).toBe(false);
});

test("a rejection passes to the caller unchanged and leaves the view as it was", async () => {
  await connectWith(view(1, signedIn));
  const held = store.getSnapshot();
  shell.reply("wallet_refresh", () => {
    throw { code: "API_UNAVAILABLE" };
  });
  await expect(store.refresh()).rejects.toEqual({ code: "API_UNAVAILABLE" });
  shell.reply("wallet_prepare", () => {
    throw "plain text";
  });
  await expect(store.prepare({ kind: "native", recipient: "0x1", amount: "1" })).rejects.toBe("plain text");
  expect(store.getSnapshot()).toBe(held);
});

describe("prepare", () => {
  const input = { kind: "private", recipient: "0x1", amount: "1.5" } as const;

  test("resolves with the draft when nothing changed meanwhile", async () => {
    await connectWith(view(1, signedIn));
    shell.reply("wallet_prepare", () => ({ state: view(2, signedIn), draft: DRAFT }));
    await expect(store.prepare(input)).resolves.toEqual(DRAFT);
    expect(store.getSnapshot()?.revision).toBe(2);
  });

  test("a lock started before the answer makes it stale although a draft came back", async () => {
    await connectWith(view(1, signedIn));
    const answer = shell.hold("wallet_prepare");
    shell.hold("wallet_lock");
    const prepared = store.prepare(input);
    void store.lock();
    answer.resolve({ state: view(2, signedIn), draft: DRAFT });
    await expect(prepared).rejects.toEqual({ code: "STALE_ACTION" });
    expect(store.getSnapshot()?.revision).toBe(2);
  });

  test("a newer signed-out event makes a signed-in answer stale", async () => {
    await connectWith(view(1, signedIn));
    const answer = shell.hold("wallet_prepare");
    const prepared = store.prepare(input);
    shell.emit("wallet-state", view(3, unlocked));
    answer.resolve({ state: view(2, signedIn), draft: DRAFT });
    await expect(prepared).rejects.toEqual({ code: "STALE_ACTION" });
    expect(store.getSnapshot()?.revision).toBe(3);
  });

  test("an answer that itself shows the wallet locked is stale", async () => {
    await connectWith(view(1, { locked: true, authenticated: false }));
    shell.reply("wallet_prepare", () => ({ state: view(2, { locked: true, authenticated: false }), draft: DRAFT }));
    await expect(store.prepare(input)).rejects.toEqual({ code: "STALE_ACTION" });
  });
});

describe("connect", () => {
  test("subscribes before reading the state and keeps taking events", async () => {
    shell.reply("wallet_state", () => view(1));
    const unlisten = await store.connect();
    expect(shell.invocations.map((call) => call.cmd)).toEqual(["plugin:event|listen", "wallet_state"]);
    expect(shell.invocations[1].args).toEqual({});
    shell.emit("wallet-state", view(2));
    expect(store.getSnapshot()?.revision).toBe(2);
    await unlisten();
    expect(shell.listenerCount("wallet-state")).toBe(0);
  });

  test("an event emitted while the state is read is ordered by revision", async () => {
    const read = shell.hold<AppView>("wallet_state");
    const connecting = store.connect();
    await vi.waitFor(() => expect(shell.calls("wallet_state")).toHaveLength(1));
    shell.emit("wallet-state", view(9, unlocked));
    read.resolve(view(8));
    await connecting;
    expect(store.getSnapshot()?.revision).toBe(9);
  });

  test("a failed read leaves no subscription and rejects with the same value", async () => {
    const failure = { code: "CORE_UNAVAILABLE" };
    shell.reply("wallet_state", () => {
      throw failure;
    });
    await expect(store.connect()).rejects.toBe(failure);
    expect(shell.listenerCount("wallet-state")).toBe(0);
    expect(shell.registeredCallbacks()).toBe(0);
  });

  test("an early connection is the one the next connect resolves with", async () => {
    const read = shell.hold<AppView>("wallet_state");
    store.connectEarly();
    store.connectEarly();
    await vi.waitFor(() => expect(shell.calls("wallet_state")).toHaveLength(1));
    const connecting = store.connect();
    read.resolve(view(1));
    const unlisten = await connecting;
    expect(shell.invocations.map((call) => call.cmd)).toEqual(["plugin:event|listen", "wallet_state"]);
    await unlisten();
    expect(shell.listenerCount("wallet-state")).toBe(0);
    shell.reply("wallet_state", () => view(2));
    await store.connect();
    expect(shell.calls("wallet_state")).toHaveLength(2);
  });

  test("an early connection that fails rejects the connect that takes it over", async () => {
    const failure = { code: "CORE_UNAVAILABLE" };
    shell.reply("wallet_state", () => {
      throw failure;
    });
    store.connectEarly();
    await vi.waitFor(() => expect(shell.calls("wallet_state")).toHaveLength(1));
    await expect(store.connect()).rejects.toBe(failure);
  });

  test("a refused subscription rejects without reading the state", async () => {
    shell.reply("plugin:event|listen", () => {
      throw "Command plugin:event|listen not allowed by ACL";
    });
    await expect(store.connect()).rejects.toMatch(/not allowed/);
    expect(shell.calls("wallet_state")).toHaveLength(0);
  });
});

test("errorCode takes a string code member and nothing else", () => {
  const cases: [unknown, string][] = [
    [{ code: "WALLET_LOCKED" }, "WALLET_LOCKED"],
    [{ code: "invalid keystore or password" }, "invalid keystore or password"],
    [{ code: 7 }, "UNKNOWN_ERROR"],
    [{ code: null }, "UNKNOWN_ERROR"],
    [{ message: "boom" }, "UNKNOWN_ERROR"],
    ["Command wallet_foo not allowed by ACL", "UNKNOWN_ERROR"],
    [undefined, "UNKNOWN_ERROR"],
    [null, "UNKNOWN_ERROR"],
    [42, "UNKNOWN_ERROR"],
  ];
  for (const [rejection, code] of cases) expect(errorCode(rejection), String(rejection)).toBe(code);
});

