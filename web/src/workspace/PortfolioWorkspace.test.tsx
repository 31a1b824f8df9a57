import { screen, waitFor, within } from "@testing-library/react";
import { errorText } from "../core/errorText";
import type { AppView, Snapshot } from "../core/types";
import { renderApp, resetPage } from "../testing/renderApp";
import { view } from "../testing/views";
import { GROUPS, operation, portfolioWallet } from "../testing/workspaceViews";

beforeEach(resetPage);

let revision = 0;
function at(wallet: Partial<Snapshot>, extra: Partial<AppView> = {}): AppView {
  revision += 1;
  return { ...view(revision, portfolioWallet(wallet)), ...extra };
}

const nav = () => screen.getByRole("navigation", { name: "Разделы приложения" });
const card = (name: string) => screen.getByRole("region", { name });

test(
  "signed in before the profile: sending waits, private accounts and balances are loading",
  async () => {
  const { push } = await renderApp(at({ profile: null, balances: null }));
  expect(screen.getByRole("heading", { name: "Обзор кошелька", level: 1 })).toBeTruthy();
  expect(screen.getByRole("button", { name: "Новый перевод" }).hasAttribute("disabled")).toBe(true);
  expect(screen.getByRole("button", { name: "Отправить" }).hasAttribute("disabled")).toBe(true);
  expect(screen.getByText("Загрузка приватных счетов…")).toBeTruthy();
  expect(screen.getByText("Загрузка…")).toBeTruthy();
  expect(screen.getByText("Счетов: 1")).toBeTruthy();

  push(at({ profile: null, balances: null }, { syncError: "API_UNAVAILABLE" }));
  expect(screen.getByText("Нет данных")).toBeTruthy();
  const alert = screen.getByText("Данные не обновлены:").closest("[role=status]")!;
  expect(alert.textContent).toBe(
    `Данные не обновлены: ${errorText("API_UNAVAILABLE")} Показаны последние сохранённые значения.Повторить`,
  );
});

test("accounts: native and one row per group with balances, kinds and states", async () => {
  await renderApp(at({}));
  const accounts = card("Активы на счетах");
  expect(within(accounts).getByRole("region", { name: "Баланс сети" }).textContent).toContain("2.5 QLN");
  const privateRegion = within(accounts).getByRole("region", { name: "Приватные активы" });
  expect(within(privateRegion).getByText("Казна")).toBeTruthy();
  expect(within(privateRegion).getByText("Склад")).toBeTruthy();
  expect(privateRegion.textContent).toContain("1 QLP");
  expect(privateRegion.textContent).toContain("0 QLS");
  expect(within(accounts).getAllByRole("button", { name: "Отправить" })).toHaveLength(3);
  expect(screen.getByText("Счетов: 3")).toBeTruthy();
});

test(
  "a group with a transfer in progress is busy while the other accounts stay available",
  async () => {
  const busy = operation(
    { status: "queued" },
    { kind: "private", groupId: "g1", groupName: "Казна", asset: "QLP", amount: "4" },
  );
  await renderApp(at({ operations: [busy] }));
  const accounts = card("Активы на счетах");
  const busyButton = within(accounts).getByRole("button", { name: "В обработке" });
  expect(busyButton.hasAttribute("disabled")).toBe(true);
  expect(within(accounts).getByText("Выполняется перевод 4 QLP…")).toBeTruthy();
  for (const button of within(accounts).getAllByRole("button", { name: "Отправить" })) {
    expect(button.hasAttribute("disabled")).toBe(false);
  }
});

test("a symbol of four characters shows its first three in the emblem", async () => {
  const groups = [{ ...GROUPS[0], symbol: "QLPX" }];
  await renderApp(at({ profile: { ...portfolioWallet().profile!, groups } }));
  // The emblem is the one place with the cut symbol; the row names it in full.
  expect(screen.getByText("QLP")).toBeTruthy();
  expect(screen.getAllByText("QLPX").length).toBeGreaterThan(0);
});

test(
  "seven operations: the short card lists the last five, the pill counts the active ones",
  async () => {
  const statuses = ["confirmed", "failed", "saved", "confirmed", "submitted", "unknown", "confirmed"] as const;
  const operations = statuses.map((status, index) =>
    operation(
      { status, operationId: `op-${index + 1}` },
      { amount: `${index + 1}`, draftId: `d-${index + 1}` },
    ),
  );
  const { user, push } = await renderApp(at({ operations }));
  const recent = card("Последние операции");
  const amounts = within(recent).getAllByText(/^−\d QLN$/).map((node) => node.textContent);
  expect(amounts).toEqual(["−3 QLN", "−4 QLN", "−5 QLN", "−6 QLN", "−7 QLN"]);
  expect(within(nav()).getByRole("button", { name: /^Операции/ }).textContent).toBe("Операции3");
  expect(screen.getByText("В обработке: 3")).toBeTruthy();
  expect(within(recent).getByRole("button", { name: "Проверить статус" })).toBeTruthy();

  await user.click(within(recent).getByRole("button", { name: "Все операции" }));
  expect(screen.getByRole("heading", { name: "Операции", level: 1 })).toBeTruthy();
  const filters = screen.getByRole("group", { name: "Фильтр операций" });
  expect(within(filters).getByRole("button", { name: "Все (7)" }).getAttribute("aria-pressed")).toBe("true");
  const listed = () => screen.getAllByText(/^−\d QLN$/).map((node) => node.textContent);
  expect(listed()).toHaveLength(7);
  await user.click(within(filters).getByRole("button", { name: "Активные" }));
  expect(listed()).toEqual(["−3 QLN", "−5 QLN", "−6 QLN"]);
  await user.click(within(filters).getByRole("button", { name: "Завершённые" }));
  expect(listed()).toEqual(["−1 QLN", "−2 QLN", "−4 QLN", "−7 QLN"]);

  await user.click(within(filters).getByRole("button", { name: "Активные" }));
  push(at({ operations: operations.filter((op) => op.status === "confirmed") }));
  expect(screen.getByText("Нет операций по выбранному фильтру.")).toBeTruthy();
  expect(within(nav()).getByRole("button", { name: /^Операции/ }).textContent).toBe("Операции");
});

test("an operation row: recipient, status text, group badge, and its receipt", async () => {
  const failed = operation(
    { status: "failed", failureCode: "RATE_LIMITED" },
    { kind: "private", groupId: "g1", groupName: "", asset: "QLP" },
  );
  const { user } = await renderApp(at({ operations: [failed] }));
  const recent = card("Последние операции");
  expect(within(recent).getByText("Приватный")).toBeTruthy();
  expect(within(recent).getByText("Отклонено")).toBeTruthy();
  expect(within(recent).getByText(errorText("RATE_LIMITED"))).toBeTruthy();
  expect(within(recent).getByText("0xabab…abab")).toBeTruthy();
  await user.click(within(recent).getByRole("button", { name: "Подробнее" }));
  expect(within(screen.getByRole("dialog")).getByRole("heading", { name: "Операция" })).toBeTruthy();
});

test("storage blocked: the alert shows and every send is disabled", async () => {
  await renderApp(at({ storageBlocked: true }));
  expect(screen.getByRole("alert").textContent).toBe(
    `Локальное хранилище заблокировано: ${errorText("STORAGE_BLOCKED")}`,
  );
  expect(screen.getByRole("button", { name: "Новый перевод" }).hasAttribute("disabled")).toBe(true);
  for (const button of screen.getAllByRole("button", { name: "Отправить" })) {
    expect(button.hasAttribute("disabled")).toBe(true);
  }
});

test("the page message shows in the alert area until it is dismissed", async () => {
  const { user } = await renderApp(at({}), {
    setup: (shell) => shell.reply("wallet_refresh", () => Promise.reject({ code: "RATE_LIMITED" })),
  });
  await user.click(screen.getByRole("button", { name: "Обновить" }));
  expect((await screen.findByRole("alert")).textContent).toBe(errorText("RATE_LIMITED"));
  await user.click(screen.getByRole("button", { name: "Скрыть уведомление" }));
  expect(screen.queryByRole("alert")).toBeNull();
});

test(
  "new transfer opens the native form and the market section shows its placeholder",
  async () => {
  const { user } = await renderApp(at({}));
  await user.click(screen.getByRole("button", { name: "Новый перевод" }));
  expect(within(screen.getByRole("dialog")).getByRole("combobox").textContent).toBe(
    "QLN — Основной счёт сети",
  );
  await user.keyboard("{Escape}");
  await user.click(within(nav()).getByRole("button", { name: "Биржа" }));
  expect(screen.getByRole("heading", { name: "Биржа" })).toBeTruthy();
  expect(screen.getByText("В разработке")).toBeTruthy();
});

test("the receive dialog draws the address as a 164 px QR code and reports the copy", async () => {
  const { user } = await renderApp(at({}), {
    setup: (shell) => shell.reply("wallet_copy_address", () => Promise.reject({ code: "CLIPBOARD_FAILED" })),
  });
  await user.click(screen.getByRole("button", { name: "Получить" }));
  const dialog = screen.getByRole("dialog", { name: "Получить QLN" });
  const qr = within(dialog).getByRole("img", { name: "QR-код адреса кошелька" }).querySelector("svg")!;
  expect([qr.getAttribute("width"), qr.getAttribute("height")]).toEqual(["164", "164"]);
  const fills = [...qr.querySelectorAll("path")].map((path) => path.getAttribute("fill"));
  expect(fills).toEqual(["#FFFFFF", "#000000"]);
  expect(within(dialog).getByText(portfolioWallet().profile!.wallet.address)).toBeTruthy();

  await user.click(within(dialog).getByRole("button", { name: "Скопировать адрес" }));
  await waitFor(() =>
    expect(within(dialog).getByRole("status").textContent).toBe("Не удалось скопировать адрес"),
  );
});
