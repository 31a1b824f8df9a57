import { act, fireEvent, getDefaultNormalizer, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { WalletStoreContext } from "../core/storeContext";
import { WalletStore } from "../core/walletStore";
import { FakeShell } from "../testing/fakeShell";
import { ADDRESS } from "../testing/views";
import type { WorkspaceShellProps } from "./WorkspaceShell";
import { WorkspaceShell } from "./WorkspaceShell";

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
});
afterEach(() => vi.useRealTimers());

function renderShell(props: Partial<WorkspaceShellProps> = {}) {
  const all: WorkspaceShellProps = {
    section: "portfolio",
    onSectionChange: vi.fn(),
    address: ADDRESS,
    busy: false,
    theme: "dark",
    onTheme: vi.fn(),
    onRefresh: vi.fn(),
    onLock: vi.fn(),
    children: <p>Содержимое</p>,
    ...props,
  };
  const rendered = render(
    <WalletStoreContext value={new WalletStore()}>
      <WorkspaceShell {...all} />
    </WalletStoreContext>,
  );
  return { ...rendered, props: all };
}

const syncStatus = () =>
  within(screen.getByRole("banner")).getAllByRole("status")[0];

test.each([
  // sync error, busy, last sync, text
  ["API_UNAVAILABLE", true, 1_709_633_220_000, "Нет связи с сервером"],
  [null, true, 1_709_633_220_000, "Синхронизация…"],
  [null, false, 1_709_633_220_000, "Синхронизировано · 10:07"],
  [null, false, 0, "Синхронизировано"],
  [null, false, null, "Синхронизировано"],
  [null, false, Number.NaN, "Синхронизировано"],
])("sync error %j, busy %j, last sync %j: %j", (syncError, busy, lastSyncAt, text) => {
  renderShell({ syncError, busy, lastSyncAt });
  expect(syncStatus().textContent).toBe(text);
  expect(screen.getByRole("button", { name: "Обновить" }).hasAttribute("disabled")).toBe(busy);
  expect(screen.getByRole("button", { name: "Заблокировать" }).hasAttribute("disabled")).toBe(busy);
});

test("the sections, the current page and the pending pill", async () => {
  const user = userEvent.setup();
  const { rerender, props } = renderShell({ section: "history", pendingCount: 2 });
  const nav = screen.getByRole("navigation", { name: "Разделы приложения" });
  const history = within(nav).getByRole("button", { name: /^Операции/ });
  expect(history.textContent).toBe("Операции2");
  expect(history.getAttribute("aria-current")).toBe("page");
  expect(within(nav).getByRole("button", { name: "Портфель" }).getAttribute("aria-current")).toBeNull();
  await user.click(history);
  await user.click(within(nav).getByRole("button", { name: "Биржа" }));
  expect(props.onSectionChange).toHaveBeenNthCalledWith(1, "history");
  expect(props.onSectionChange).toHaveBeenNthCalledWith(2, "market");

  rerender(
    <WalletStoreContext value={new WalletStore()}>
      <WorkspaceShell {...props} pendingCount={0} />
    </WalletStoreContext>,
  );
  expect(within(nav).getByRole("button", { name: /^Операции/ }).textContent).toBe("Операции");
});

test("the top bar's theme, lock and refresh call their handlers", async () => {
  const user = userEvent.setup();
  const { props } = renderShell({ theme: "light" });
  await user.click(screen.getByRole("button", { name: "Включить тёмную тему" }));
  await user.click(screen.getByRole("button", { name: "Заблокировать" }));
  await user.click(screen.getByRole("button", { name: "Обновить" }));
  expect(props.onTheme).toHaveBeenCalledOnce();
  expect(props.onLock).toHaveBeenCalledOnce();
  expect(props.onRefresh).toHaveBeenCalledOnce();
});

describe("address chip", () => {
  const keepSpaces = { normalizer: getDefaultNormalizer({ trim: false }) };
  const tip = () => within(screen.getByRole("complementary", { name: "Меню кошелька" })).getByRole("status");

  test(
    "equal copy results in a row alternate the trailing space so each is announced",
    async () => {
    const user = userEvent.setup();
    shell.reply("wallet_copy_address", () => null);
    renderShell();
    expect(screen.getByText("0x5aAe…eAed")).toBeTruthy();
    const copy = screen.getByRole("button", { name: "Скопировать адрес кошелька" });
    // The live region is there, empty, before anything is said, and only its text changes.
    const region = tip();
    expect(region.textContent).toBe("");

    await user.click(copy);
    expect(tip()).toBe(region);
    expect(tip().textContent).toBe("Скопировано");
    expect(copy.hasAttribute("data-copied")).toBe(true);
    await user.click(copy);
    expect(within(tip()).getByText("Скопировано ", keepSpaces)).toBeTruthy();
    await user.click(copy);
    expect(tip().textContent).toBe("Скопировано");

    shell.reply("wallet_copy_address", () => Promise.reject({ code: "CLIPBOARD_FAILED" }));
    await user.click(copy);
    expect(tip().textContent).toBe("Не скопировано");
    expect(copy.hasAttribute("data-failed")).toBe(true);
    await user.click(copy);
    expect(tip().textContent).toBe("Не скопировано ");
    expect(shell.calls("wallet_copy_address")).toHaveLength(5);
  });

  test("the tip goes after 2000 ms, and the next equal result still changes the text", async () => {
    vi.useFakeTimers();
    shell.reply("wallet_copy_address", () => null);
    renderShell();
    const copy = screen.getByRole("button", { name: "Скопировать адрес кошелька" });
    const click = async () => {
      fireEvent.click(copy);
      await act(() => vi.advanceTimersByTimeAsync(0));
    };
    await click();
    expect(tip().textContent).toBe("Скопировано");
    act(() => void vi.advanceTimersByTime(1999));
    expect(tip().textContent).toBe("Скопировано");
    act(() => void vi.advanceTimersByTime(1));
    expect(tip().textContent).toBe("");
    expect(copy.hasAttribute("data-copied")).toBe(false);
    act(() => void vi.advanceTimersByTime(60_000));
    await click();
    expect(tip().textContent).toBe("Скопировано ");
  });

  test("the chip copies while the page is busy and is absent without an address", async () => {
    const user = userEvent.setup();
    shell.reply("wallet_copy_address", () => null);
    const { unmount } = renderShell({ busy: true });
    await user.click(screen.getByRole("button", { name: "Скопировать адрес кошелька" }));
    expect(shell.calls("wallet_copy_address")).toHaveLength(1);
    unmount();
    renderShell({ address: null });
    expect(screen.queryByRole("button", { name: "Скопировать адрес кошелька" })).toBeNull();
  });
});
