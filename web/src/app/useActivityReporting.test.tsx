import { fireEvent, renderHook } from "@testing-library/react";
import { WalletStore } from "../core/walletStore";
import { FakeShell } from "../testing/fakeShell";
import { signedIn, view } from "../testing/views";
import { useActivityReporting } from "./useActivityReporting";

let shell: FakeShell;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
  shell = new FakeShell().install();
  shell.reply("wallet_activity", () => null);
});
afterEach(() => vi.useRealTimers());

const reports = () => shell.calls("wallet_activity").length;

test("input is reported at once, then not again until 4000 ms have passed", () => {
  const store = new WalletStore();
  renderHook(() => useActivityReporting(store, view(1, signedIn)));
  fireEvent.pointerDown(window);
  expect(reports()).toBe(1);
  vi.advanceTimersByTime(3999);
  fireEvent.keyDown(window, { key: "a" });
  fireEvent.pointerDown(window);
  expect(reports()).toBe(1);
  vi.advanceTimersByTime(1);
  fireEvent.keyDown(window, { key: "a" });
  expect(reports()).toBe(2);
  expect(shell.calls("wallet_activity")[0].args).toEqual({});
});

test("nothing is reported while locked or without a wallet; the clock survives re-registration", () => {
  const store = new WalletStore();
  const { rerender } = renderHook(({ current }) => useActivityReporting(store, current), {
    initialProps: { current: view(1, signedIn) },
  });
  fireEvent.pointerDown(window);
  rerender({ current: view(2, { locked: true }) });
  vi.advanceTimersByTime(10_000);
  fireEvent.pointerDown(window);
  rerender({ current: view(3, { hasWallet: false, locked: false }) });
  fireEvent.pointerDown(window);
  expect(reports()).toBe(1);

  rerender({ current: view(4, { locked: false }) });
  fireEvent.pointerDown(window);
  expect(reports()).toBe(2);
  rerender({ current: view(5, signedIn) });
  vi.advanceTimersByTime(3999);
  fireEvent.pointerDown(window);
  expect(reports()).toBe(2);
});

test("a failed report is ignored", async () => {
  shell.reply("wallet_activity", () => {
    throw { code: "LOCKED" };
  });
  const store = new WalletStore();
  renderHook(() => useActivityReporting(store, view(1, signedIn)));
  fireEvent.pointerDown(window);
  await vi.runAllTimersAsync();
  expect(reports()).toBe(1);
});
