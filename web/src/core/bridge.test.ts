import { FakeShell } from "../testing/fakeShell";
import { invoke, listen, toWellFormed } from "./bridge";

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
});

test("invoke resolves with the result and rejects with the error value itself", async () => {
  shell.reply("wallet_refresh", () => ({ revision: 3 }));
  shell.reply("wallet_lock", () => {
    throw { code: "WALLET_LOCKED" };
  });
  await expect(invoke("wallet_refresh")).resolves.toEqual({ revision: 3 });
  await expect(invoke("wallet_lock", {})).rejects.toEqual({ code: "WALLET_LOCKED" });
  await expect(invoke("wallet_foo", {})).rejects.toBe("Command wallet_foo not allowed by ACL");
  expect(shell.invocations[0]).toEqual({ cmd: "wallet_refresh", args: {} });
});

test("invoke without a shell rejects instead of throwing", async () => {
  delete window.__ZARVO__;
  await expect(invoke("wallet_state", {})).rejects.toBeTypeOf("string");
});

test("lone surrogates are made well-formed in every string of the arguments", async () => {
  shell.reply("wallet_unlock", () => null);
  await invoke("wallet_unlock", {
    password: "ab\uD800cd\uDFFFe😀",
    nested: { list: ["\uDBFF", "ok"], ["k\uDC00"]: 1 },
  });
  expect(shell.invocations[0].args).toEqual({
    password: "ab\uFFFDcd\uFFFDe😀",
    nested: { list: ["\uFFFD", "ok"], ["k\uFFFD"]: 1 },
  });
  const cases: [unknown, unknown][] = [
    ["\uD83D\uDE00", "\uD83D\uDE00"],
    ["\uDE00\uD83D", "\uFFFD\uFFFD"],
    ["a\uD83D", "a\uFFFD"],
    [null, null],
    [7, 7],
    [true, true],
  ];
  for (const [input, output] of cases) expect(toWellFormed(input)).toEqual(output);
});

test("listen registers the handler, then subscribes with its id; unlisten undoes both once", async () => {
  const payloads: unknown[] = [];
  const unlisten = await listen<number>("wallet-state", (record) => {
    payloads.push(record.payload);
    expect(record.event).toBe("wallet-state");
  });
  const [subscribe] = shell.invocations;
  expect(subscribe).toEqual({
    cmd: "plugin:event|listen",
    args: { event: "wallet-state", target: { kind: "Any" }, handler: expect.any(Number) },
  });
  shell.emit("wallet-state", 1);
  shell.emit("updater-state", 2);
  shell.emit("wallet-state", 3);
  expect(payloads).toEqual([1, 3]);

  await unlisten();
  await unlisten();
  const unsubscribes = shell.calls("plugin:event|unlisten");
  expect(unsubscribes).toHaveLength(1);
  expect(Object.keys(unsubscribes[0].args)).toEqual(["event", "eventId"]);
  expect(unsubscribes[0].args.event).toBe("wallet-state");
  expect(shell.listenerCount("wallet-state")).toBe(0);
  expect(shell.registeredCallbacks()).toBe(0);
  shell.emit("wallet-state", 4);
  expect(payloads).toEqual([1, 3]);
});

test("a refused subscription leaves no handler registered", async () => {
  shell.reply("plugin:event|listen", () => {
    throw "Command plugin:event|listen not allowed by ACL";
  });
  await expect(listen("wallet-state", () => undefined)).rejects.toMatch(/not allowed/);
  expect(shell.registeredCallbacks()).toBe(0);
});
