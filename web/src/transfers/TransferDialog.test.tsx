import { useRef, useState, useSyncExternalStore } from "react";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { BusyAction } from "../app/busy";
import { errorText } from "../core/errorText";
import { WalletStoreContext } from "../core/storeContext";
import type { StatusBanner } from "../core/types";
import { deferred } from "../testing/fakeShell";
import { Host, RECIPIENT, draft, fill, operation, portfolioWallet } from "../testing/workspaceViews";
import { TransferDialog } from "./TransferDialog";
import { useTransfers } from "./useTransfers";

/** Stands in for the root: one busy action, one banner, the hook and the dialog. */
function Root({ onRefresh = () => {} }: { onRefresh?: () => void }) {
  const store = useStoreView();
  const [busyAction, setBusyAction] = useState<BusyAction>(null);
  const [banner, setBanner] = useState<StatusBanner | null>(null);
  const triggerRef = useRef<HTMLElement | null>(null);
  const transfers = useTransfers({
    appState: store,
    busyAction,
    setBusyAction,
    setStatusBanner: setBanner,
    dialogTriggerRef: triggerRef,
  });
  return (
    <>
      <button onClick={(e) => transfers.openSendForAsset(e.currentTarget, "native")}>Отправить QLN</button>
      <button onClick={(e) => transfers.openSendForAsset(e.currentTarget, "private")}>
        Отправить приватно
      </button>
      <button onClick={(e) => transfers.openReceipt("op-1", e.currentTarget)}>Подробнее</button>
      <button onClick={() => transfers.setHistoryFilter("active")}>Активные</button>
      <output aria-label="Фильтр">{transfers.historyFilter}</output>
      <output aria-label="Уведомление">{banner?.text ?? ""}</output>
      {transfers.sendDialog && store && (
        <TransferDialog
          {...transfers.sendDialog}
          snapshot={store.wallet}
          balanceStale={!!store.syncError}
          busyAction={busyAction}
          onRefreshStatus={onRefresh}
        />
      )}
    </>
  );
}

let host: Host;
function useStoreView() {
  return useSyncExternalStore(host.store.subscribe, host.store.getSnapshot);
}

async function start(wallet = portfolioWallet(), extra = {}) {
  host = await new Host().connect(wallet, extra);
  const user = userEvent.setup({
    advanceTimers: (ms) => void (vi.isFakeTimers() && vi.advanceTimersByTime(ms)),
  });
  render(
    <WalletStoreContext.Provider value={host.store}>
      <Root />
    </WalletStoreContext.Provider>,
  );
  return user;
}

const dialog = () => screen.getByRole("dialog");
/** The form's warnings: its live regions that say something. */
const warnings = () =>
  within(dialog())
    .getAllByRole("status")
    .map((region) => region.textContent)
    .filter(Boolean);
const recipientInput = () => screen.getByLabelText("Адрес получателя");
const amountInput = () => screen.getByLabelText("Сумма");
const submit = () => screen.getByRole("button", { name: /Проверить реквизиты|Проверка…/ });
const confirmButton = () =>
  screen.getByRole("button", { name: /Подтвердить и отправить|Отправка перевода…/ });

/** Answers prepare with the given draft and the current wallet. */
function replyPrepare(made = draft(), wallet = portfolioWallet()) {
  host.shell.reply("wallet_prepare", () => ({ state: host.next(wallet), draft: made }));
}

async function fillAndSubmit(user: ReturnType<typeof userEvent.setup>, to: string, amount: string) {
  if (to) await fill(user, recipientInput(), to);
  if (amount) await user.type(amountInput(), amount);
  await user.click(submit());
}

async function openConfirmation(made = draft()) {
  const user = await start();
  replyPrepare(made);
  await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
  await fillAndSubmit(user, RECIPIENT, "1.5");
  await screen.findByRole("heading", { name: "Проверьте перевод" });
  return user;
}

afterEach(() => vi.useRealTimers());

describe("form", () => {
  test(
    "the form shows the account, its balance and its unit, and focuses the recipient",
    async () => {
    const user = await start();
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    expect(within(dialog()).getByRole("heading", { name: "Новый перевод" })).toBeTruthy();
    expect(screen.getByRole("combobox", { name: "Актив и группа" }).textContent).toBe(
      "QLN — Основной счёт сети",
    );
    expect(screen.getByText("2.5 QLN").tagName).toBe("STRONG");
    expect(screen.getByText("Доступно:", { exact: false })).toBeTruthy();
    expect(document.activeElement).toBe(recipientInput());
  });

  test("with a sync error the balance is labelled as the last one known", async () => {
    const user = await start(portfolioWallet(), { syncError: "API_UNAVAILABLE" });
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    expect(screen.getByText("Последний баланс:", { exact: false })).toBeTruthy();
  });

  test(
    "a valid form sends the trimmed recipient and the normalized amount, without a group for native",
    async () => {
    const user = await start();
    replyPrepare();
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    await fillAndSubmit(user, `  ${RECIPIENT}  `, " 007,500 ");
    await screen.findByRole("heading", { name: "Проверьте перевод" });
    expect(host.shell.calls("wallet_prepare")[0].args).toEqual({
      input: { kind: "native", recipient: RECIPIENT, amount: "7.5" },
    });
    await user.click(screen.getByRole("button", { name: "Изменить реквизиты" }));
    expect((amountInput() as HTMLInputElement).value).toBe("7.5");
  });

  test("a private form picks the first group and sends its id", async () => {
    const user = await start();
    replyPrepare(draft({ kind: "private", groupId: "g1", groupName: "Казна", asset: "QLP" }));
    await user.click(screen.getByRole("button", { name: "Отправить приватно" }));
    expect(screen.getByRole("combobox", { name: "Актив и группа" }).textContent).toBe(
      "QLP — Приватный счёт «Казна»",
    );
    await fillAndSubmit(user, RECIPIENT, "1");
    expect(host.shell.calls("wallet_prepare")[0].args).toEqual({
      input: { kind: "private", groupId: "g1", recipient: RECIPIENT, amount: "1" },
    });
    expect(await screen.findByText("1.5 QLP")).toBeTruthy();
    expect(screen.getByText("Приватный счёт · Казна")).toBeTruthy();
  });

  test(
    "a profile without groups leaves the group empty, warns, reads QLP and cannot submit",
    async () => {
    const wallet = portfolioWallet();
    const user = await start({ ...wallet, profile: { ...wallet.profile!, groups: [] } });
    await user.click(screen.getByRole("button", { name: "Отправить приватно" }));
    expect(warnings()).toEqual(["Выбранная группа недоступна. Выберите другой счёт."]);
    expect(screen.getByText("QLP")).toBeTruthy();
    expect((submit() as HTMLButtonElement).disabled).toBe(true);
  });

  test(
    "Макс. fills the shown balance and is absent for a zero, malformed or unknown balance",
    async () => {
    const user = await start();
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    await user.click(screen.getByRole("button", { name: "Макс." }));
    expect((amountInput() as HTMLInputElement).value).toBe("2.5");

    const cases: [string, string | undefined][] = [
      ["zero", "0"],
      ["malformed", "007"],
      ["unknown", undefined],
    ];
    for (const [name, balance] of cases) {
      act(() => {
        host.emit(
          portfolioWallet({
            balances: balance === undefined ? null : { native: { balance }, private: [] },
          }),
        );
      });
      expect(screen.queryByRole("button", { name: "Макс." }), name).toBeNull();
    }
  });

  test("a native transfer in progress blocks only the native account", async () => {
    const busy = operation({ status: "submitted" }, { amount: "3", asset: "QLN" });
    const user = await start(portfolioWallet({ operations: [busy] }));
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    expect(warnings()).toEqual([
      "По этому счёту уже выполняется перевод (3 QLN). Дождитесь завершения или выберите другой актив.",
    ]);
    expect((submit() as HTMLButtonElement).disabled).toBe(true);

    await user.type(amountInput(), "1");
    await user.click(screen.getByRole("combobox", { name: "Актив и группа" }));
    await user.click(screen.getByRole("option", { name: "QLS — Приватный счёт «Склад»" }));
    expect(warnings()).toEqual([]);
    expect((amountInput() as HTMLInputElement).value).toBe("");
    expect((submit() as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("submission checks", () => {
  const cases = [
    {
      name: "empty recipient",
      to: "",
      amount: "1",
      field: "recipient",
      text: "Введите адрес получателя.",
    },
    {
      name: "39 hex digits",
      to: "0x" + "a".repeat(39),
      amount: "1",
      field: "recipient",
      text: errorText("INVALID_RECIPIENT"),
    },
    {
      name: "41 hex digits",
      to: "0x" + "a".repeat(41),
      amount: "1",
      field: "recipient",
      text: errorText("INVALID_RECIPIENT"),
    },
    {
      name: "recipient is checked before the amount",
      to: "0xnothex",
      amount: "",
      field: "recipient",
      text: errorText("INVALID_RECIPIENT"),
    },
    { name: "empty amount", to: RECIPIENT, amount: "", field: "amount", text: "Укажите сумму перевода." },
    {
      name: "comma and point",
      to: RECIPIENT,
      amount: "1,000.5",
      field: "amount",
      text: "Введите корректное положительное число.",
    },
    {
      name: "zero, after an upper-case recipient that passes",
      to: "0x" + "AB".repeat(20),
      amount: "0,000",
      field: "amount",
      text: "Сумма должна быть больше нуля.",
    },
  ] as const;

  test.each(cases)(
    "$name: error under the field, focus on it, nothing sent",
    async ({ to, amount, field, text }) => {
    const user = await start();
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    await fillAndSubmit(user, to, amount);
    const input = field === "recipient" ? recipientInput() : amountInput();
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(document.activeElement).toBe(input);
    expect(host.shell.calls("wallet_prepare")).toHaveLength(0);
  });

  test.each([
    ["storage blocked", portfolioWallet({ storageBlocked: true }), errorText("STORAGE_BLOCKED")],
    [
      "active operation on the account",
      portfolioWallet({ operations: [operation({ status: "unknown" })] }),
      "Дождитесь завершения предыдущего перевода по этому счёту.",
    ],
  ])("%s at submission: one general error, nothing sent", async (_name, changed, text) => {
    const user = await start();
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    await fill(user, recipientInput(), RECIPIENT);
    await user.type(amountInput(), "1");
    // The state changes after the form was filled; the submit button is disabled from then on.
    act(() => void host.emit(changed));
    fireEvent.submit(submit().closest("form")!);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByText(text).getAttribute("role")).toBe("alert");
    expect(host.shell.calls("wallet_prepare")).toHaveLength(0);
  });

  test.each([
    ["INVALID_RECIPIENT_CHECKSUM", "recipient"],
    ["RECIPIENT_FORBIDDEN", "recipient"],
    ["INSUFFICIENT_BALANCE", "amount"],
    ["INVALID_AMOUNT", "amount"],
    ["OPERATION_PENDING", undefined],
    ["STALE_ACTION", undefined],
  ])("prepare refused with %s shows its text under %s", async (code, field) => {
    const user = await start();
    host.shell.reply("wallet_prepare", () => Promise.reject({ code }));
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    await fillAndSubmit(user, RECIPIENT, "1");
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(errorText(code));
    expect(recipientInput().getAttribute("aria-invalid")).toBe(field === "recipient" ? "true" : null);
    expect(amountInput().getAttribute("aria-invalid")).toBe(field === "amount" ? "true" : null);
    if (field) expect(document.activeElement).toBe(field === "recipient" ? recipientInput() : amountInput());
    expect((recipientInput() as HTMLInputElement).value).toBe(RECIPIENT);
  });

  test("a shell refusal without a code shows the general fallback", async () => {
    const user = await start();
    host.shell.reply("wallet_prepare", () => Promise.reject("Command wallet_prepare not allowed by ACL"));
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    await fillAndSubmit(user, RECIPIENT, "1");
    expect((await screen.findByRole("alert")).textContent).toBe(errorText("UNKNOWN_ERROR"));
  });

  test("while preparing every control is disabled and the dialog cannot be closed", async () => {
    const user = await start();
    const held = host.shell.hold("wallet_prepare");
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    await fillAndSubmit(user, RECIPIENT, "1");
    expect(submit().textContent).toBe("Проверка…");
    for (const button of within(dialog()).getAllByRole("button")) {
      expect((button as HTMLButtonElement).disabled).toBe(true);
    }
    expect((recipientInput() as HTMLInputElement).disabled).toBe(true);
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(async () => held.resolve({ state: host.next(portfolioWallet()), draft: draft() }));
    expect(await screen.findByRole("heading", { name: "Проверьте перевод" })).toBeTruthy();
  });
});

describe("confirmation", () => {
  beforeEach(() => {
    // Only the clock and the countdown's interval: the rest stays real for the queries to wait on.
    vi.useFakeTimers({ now: 1_700_000_000_000, toFake: ["Date", "setInterval", "clearInterval"] });
  });

  test(
    "60,000 ms ahead shows 60 seconds and a full bar; the bar runs down with the clock",
    async () => {
    await openConfirmation(draft({ expiresAt: Date.now() + 60_000 }));
    expect(screen.getByRole("timer").textContent).toBe("Подтвердите перевод в течение 60 сек.");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("100");
    act(() => void vi.advanceTimersByTime(30_000));
    expect(screen.getByRole("timer").textContent).toBe("Подтвердите перевод в течение 30 сек.");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("50");
  });

  test(
    "59,001 ms ahead still shows 60; at expiry it shows the notice and confirm is disabled",
    async () => {
    const made = draft({ expiresAt: Date.now() + 59_001 });
    await openConfirmation(made);
    expect(screen.getByRole("timer").textContent).toBe("Подтвердите перевод в течение 60 сек.");
    // The next tick of the countdown at or after the expiry shows it.
    act(() => void vi.advanceTimersByTime(made.expiresAt - Date.now() + 500));
    expect(screen.queryByRole("timer")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe(
      "Время подтверждения истекло. Проверьте реквизиты заново.",
    );
    expect((confirmButton() as HTMLButtonElement).disabled).toBe(true);
  });

  test(
    "confirming after expiry by the page clock returns to the form without a command",
    async () => {
    const made = draft({ expiresAt: Date.now() + 60_000 });
    const user = await openConfirmation(made);
    // The clock passes the expiry between two ticks of the countdown.
    vi.setSystemTime(made.expiresAt);
    await user.click(confirmButton());
    expect(screen.getByRole("heading", { name: "Новый перевод" })).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe(errorText("DRAFT_EXPIRED"));
    expect((recipientInput() as HTMLInputElement).value).toBe(RECIPIENT);
    expect(host.shell.calls("wallet_confirm")).toHaveLength(0);
    expect(host.shell.calls("wallet_cancel_draft")).toHaveLength(0);
  });

  test("a confirmation whose view holds the operation opens its receipt", async () => {
    const user = await openConfirmation();
    host.shell.reply("wallet_confirm", (args) => {
      expect(args).toEqual({ draftId: "d-1" });
      return host.next(portfolioWallet({ operations: [operation({ operationId: "op-9" })] }));
    });
    await user.click(confirmButton());
    expect(await screen.findByRole("heading", { name: "Операция" })).toBeTruthy();
    expect(screen.getByText("Сохранено")).toBeTruthy();
    expect(screen.getByText("op-9")).toBeTruthy();
  });

  test("a confirmation whose view lacks the operation closes the dialog", async () => {
    const user = await openConfirmation();
    host.shell.reply("wallet_confirm", () => host.next(portfolioWallet()));
    await user.click(confirmButton());
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  test("a refused confirmation whose operation is in the store opens the receipt", async () => {
    const user = await openConfirmation();
    host.shell.reply("wallet_confirm", () => {
      host.emit(portfolioWallet({ operations: [operation()] }));
      return Promise.reject({ code: "API_UNAVAILABLE" });
    });
    await user.click(confirmButton());
    expect(await screen.findByRole("heading", { name: "Операция" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("a refused confirmation without an operation keeps the draft with the error", async () => {
    const user = await openConfirmation();
    host.shell.reply("wallet_confirm", () => Promise.reject({ code: "OPERATION_PENDING" }));
    await user.click(confirmButton());
    expect((await screen.findByRole("alert")).textContent).toBe(errorText("OPERATION_PENDING"));
    expect(screen.getByRole("heading", { name: "Проверьте перевод" })).toBeTruthy();
    expect((confirmButton() as HTMLButtonElement).disabled).toBe(false);
  });

  test("a confirmation answered after a lock closes the dialog and shows nothing", async () => {
    const user = await openConfirmation();
    host.shell.reply("wallet_confirm", () => host.next({ locked: true, authenticated: false }));
    await user.click(confirmButton());
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});

describe("one frame", () => {
  test("focus never leaves the dialog through form, confirmation, edit and receipt", async () => {
    const user = await start();
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    const frame = dialog();
    const escaped: string[] = [];
    const watch = (event: FocusEvent) => {
      const target = event.target as HTMLElement;
      if (!frame.contains(target)) escaped.push(target.textContent ?? target.tagName);
    };
    document.addEventListener("focusin", watch);
    const inside = (view: string) => {
      expect(dialog(), view).toBe(frame);
      expect(within(frame).getByRole("heading", { level: 2 }).textContent, view).toBe(view);
      expect(frame.contains(document.activeElement), view).toBe(true);
    };

    replyPrepare();
    await fillAndSubmit(user, RECIPIENT, "1.5");
    await screen.findByRole("heading", { name: "Проверьте перевод" });
    inside("Проверьте перевод");

    // The form comes back while the cancellation runs, its fields disabled.
    const cancel = host.shell.hold("wallet_cancel_draft");
    await user.click(screen.getByRole("button", { name: "Изменить реквизиты" }));
    inside("Новый перевод");
    await act(async () => cancel.resolve(host.next(portfolioWallet())));
    inside("Новый перевод");

    await user.click(submit());
    await screen.findByRole("heading", { name: "Проверьте перевод" });
    host.shell.reply("wallet_confirm", () =>
      host.next(portfolioWallet({ operations: [operation({ operationId: "op-9" })] })),
    );
    await user.click(confirmButton());
    await screen.findByRole("heading", { name: "Операция" });
    inside("Операция");

    document.removeEventListener("focusin", watch);
    expect(escaped).toEqual([]);
    await user.click(screen.getByRole("button", { name: "Готово" }));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Отправить QLN" }));
  });
});

describe("giving up a draft", () => {
  const closePaths: [string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>][] = [
    ["Escape", (user) => user.keyboard("{Escape}")],
    ["the close button", (user) => user.click(screen.getByRole("button", { name: "Закрыть окно" }))],
    ["the backdrop", (user) => user.click(dialog().parentElement!)],
  ];

  test.each(closePaths)("closing by %s cancels the draft at the host", async (_name, close) => {
    const user = await openConfirmation();
    host.shell.reply("wallet_cancel_draft", () => host.next(portfolioWallet()));
    await close(user);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(host.shell.calls("wallet_cancel_draft").map((call) => call.args)).toEqual([
      { draftId: "d-1" },
    ]);
  });

  test.each(closePaths)("closing by %s while confirming does nothing", async (_name, close) => {
    const user = await openConfirmation();
    const held = host.shell.hold("wallet_confirm");
    await user.click(confirmButton());
    await close(user);
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(host.shell.calls("wallet_cancel_draft")).toHaveLength(0);
    await act(async () => held.reject({ code: "OPERATION_PENDING" }));
  });

  test("Изменить реквизиты cancels at the host and returns to the filled form", async () => {
    const user = await openConfirmation();
    host.shell.reply("wallet_cancel_draft", () => Promise.reject({ code: "DRAFT_EXPIRED" }));
    await user.click(screen.getByRole("button", { name: "Изменить реквизиты" }));
    expect(screen.getByRole("heading", { name: "Новый перевод" })).toBeTruthy();
    expect((recipientInput() as HTMLInputElement).value).toBe(RECIPIENT);
    expect(host.shell.calls("wallet_cancel_draft")).toHaveLength(1);
    expect(screen.getByLabelText("Уведомление").textContent).toBe("");
  });

  test.each([
    ["DRAFT_EXPIRED", ""],
    ["STALE_TICKET", ""],
    ["API_UNAVAILABLE", errorText("API_UNAVAILABLE")],
  ])("a cancellation refused with %s sets the page message %j", async (code, text) => {
    const user = await openConfirmation();
    host.shell.reply("wallet_cancel_draft", () => Promise.reject({ code }));
    await user.keyboard("{Escape}");
    await vi.waitFor(() => expect(screen.getByLabelText("Уведомление").textContent).toBe(text));
  });

  test("Escape with the account list open closes the list and keeps the dialog", async () => {
    const user = await start();
    await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
    const combobox = screen.getByRole("combobox", { name: "Актив и группа" });
    await user.click(combobox);
    expect(screen.getByRole("listbox")).toBeTruthy();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(document.activeElement).toBe(combobox);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("receipt", () => {
  test(
    "the receipt follows the view, and the explorer opens for a confirmed native transfer",
    async () => {
    const user = await start(portfolioWallet({ operations: [operation({ status: "unknown" })] }));
    await user.click(screen.getByRole("button", { name: "Подробнее" }));
    // One live region, whose text alone changes with the view.
    const banner = within(dialog()).getByRole("status");
    expect(banner.textContent).toContain("Проверяем результат");
    expect(screen.getByRole("button", { name: "Проверить статус" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Открыть в Blockscout" })).toBeNull();

    act(() => {
      host.emit(
        portfolioWallet({ operations: [operation({ status: "confirmed", transactionHash: "0xfeed" })] }),
      );
    });
    expect(within(dialog()).getByRole("status")).toBe(banner);
    expect(banner.textContent).toContain("Подтверждено");
    expect(screen.getByText("0xfeed")).toBeTruthy();
    host.shell.reply("wallet_open_explorer", () => Promise.reject({ code: "EXPLORER_UNAVAILABLE" }));
    await user.click(screen.getByRole("button", { name: "Открыть в Blockscout" }));
    expect(host.shell.calls("wallet_open_explorer")[0].args).toEqual({ operationId: "op-1" });
    expect((await screen.findByRole("alert")).textContent).toBe(errorText("EXPLORER_UNAVAILABLE"));
    await user.click(screen.getByRole("button", { name: "Готово" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("a failed private transfer shows its failure text and the group name", async () => {
    const failed = operation(
      { status: "failed", failureCode: "INSUFFICIENT_BALANCE" },
      { kind: "private", groupId: "g1", groupName: "", asset: "QLP" },
    );
    const user = await start(portfolioWallet({ operations: [failed] }));
    await user.click(screen.getByRole("button", { name: "Подробнее" }));
    expect(screen.getByText("Отклонено")).toBeTruthy();
    expect(screen.getByText(errorText("INSUFFICIENT_BALANCE"))).toBeTruthy();
    expect(screen.getByText("Приватный (g1)")).toBeTruthy();
    expect(screen.getByText("1.5 QLP")).toBeTruthy();
  });
});

test(
  "a lock closes the dialog, clears the inputs and the filter, and a later form opens empty",
  async () => {
  const user = await start();
  await user.click(screen.getByRole("button", { name: "Активные" }));
  await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
  await fill(user, recipientInput(), RECIPIENT);
  await user.type(amountInput(), "2");
  act(() => void host.emit({ locked: true, authenticated: false }));
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(screen.getByLabelText("Фильтр").textContent).toBe("all");
  act(() => void host.emit(portfolioWallet()));
  await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
  expect((recipientInput() as HTMLInputElement).value).toBe("");
  expect((amountInput() as HTMLInputElement).value).toBe("");
  expect(host.shell.calls("wallet_cancel_draft")).toHaveLength(0);
});

test("a draft prepared across a lock never reaches the confirmation", async () => {
  const user = await start();
  const held = deferred();
  host.shell.reply("wallet_prepare", () => held.promise);
  await user.click(screen.getByRole("button", { name: "Отправить QLN" }));
  await fillAndSubmit(user, RECIPIENT, "1");
  act(() => void host.emit({ locked: true, authenticated: false }));
  await act(async () => held.resolve({ state: host.next(portfolioWallet()), draft: draft() }));
  expect(screen.queryByRole("dialog")).toBeNull();
});
