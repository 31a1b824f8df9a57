import { act, fireEvent, screen, within } from "@testing-library/react";
import { errorText } from "../core/errorText";
import type { AppView, Snapshot, ZarvoView } from "../core/types";
import type { FakeShell } from "../testing/fakeShell";
import { renderApp, resetPage } from "../testing/renderApp";
import { ADDRESS, signedIn, view } from "../testing/views";
import { OTHER, RECIPIENT, draft, fill, zarvoOperation } from "../testing/workspaceViews";

beforeEach(resetPage);
afterEach(() => vi.useRealTimers());

let revision = 0;
function at(zarvo: Partial<ZarvoView> = {}, wallet: Partial<Snapshot> = {}, extra: Partial<AppView> = {}) {
  revision += 1;
  const state: ZarvoView = {
    enabled: true,
    ready: true,
    balance: "12345",
    operations: [],
    legacyPending: false,
    ...zarvo,
  };
  return { ...view(revision, { ...signedIn, zarvo: state, ...wallet }), ...extra };
}

const INVALID_AMOUNT = "Введите положительную сумму с точностью до 4 знаков.";
const zDraft = (fields = {}) =>
  draft({
    draftId: "z-new",
    kind: "private",
    asset: "Z",
    amount: "1.5",
    amountBaseUnits: "15000",
    ...fields,
  });

const sendButton = () => screen.getByRole("button", { name: "Отправить" });
const dialog = () => screen.getByRole("dialog");
const nav = () => screen.getByRole("navigation", { name: "Разделы приложения" });

async function openSend(first = at(), setup?: (shell: FakeShell) => void) {
  const app = await renderApp(first, { setup });
  await app.user.click(sendButton());
  return app;
}

test.each([
  ["everything in order", {}, {}, true],
  ["no balance", { balance: null }, {}, false],
  ["not ready", { ready: false }, {}, false],
  ["an earlier version's transfer", { legacyPending: true }, {}, false],
  ["storage blocked", {}, { storageBlocked: true }, false],
  ["a pending operation", { operations: [zarvoOperation({ status: "submitted" })] }, {}, false],
])("sending with %s: %j", async (_name, zarvo, wallet, allowed) => {
  await renderApp(at(zarvo, wallet));
  expect(sendButton().hasAttribute("disabled")).toBe(!allowed);
});

test("the balance card, its pending note and the alerts", async () => {
  const { push } = await renderApp(at({ balance: null }));
  expect(screen.getByRole("heading", { name: "Баланс", level: 1 })).toBeTruthy();
  expect(screen.getByText("—", { exact: false }).textContent).toBe("— Z");

  push(
    at(
      { operations: [zarvoOperation({ status: "unknown" })], legacyPending: true },
      { storageBlocked: true },
      { syncError: "SESSION_EXPIRED" },
    ),
  );
  const card = screen.getByRole("region", { name: "Баланс" });
  expect(within(card).getByText("1,2345", { exact: false }).textContent).toBe("1,2345 Z");
  expect(screen.getByText("Перевод обрабатывается…")).toBeTruthy();
  expect(within(nav()).getByRole("button", { name: /^Операции/ }).textContent).toBe("Операции1");
  const alerts = [...screen.getAllByRole("status"), ...screen.getAllByRole("alert")].map(
    (node) => node.textContent,
  );
  expect(alerts).toContain(`Не удалось обновить данные. ${errorText("SESSION_EXPIRED")}`);
  expect(alerts).toContain(errorText("STORAGE_BLOCKED"));
  expect(alerts).toContain("Есть незавершённый перевод прежней версии. Обратитесь к администратору.");
});

describe("history", () => {
  const incoming = zarvoOperation({
    operationId: "z-in",
    direction: "incoming",
    from: "0xABCDEF0000000000000000000000000000000001",
    amount: "50000",
  });
  const outgoing = zarvoOperation({
    operationId: "z-out-deadbeef",
    recipient: OTHER,
    transactionHash: "0xFeedFace",
    status: "failed",
  });

  test(
    "rows show direction, other party, time, amount and status; hiding hides history amounts only",
    async () => {
    const { user } = await renderApp(at({ operations: [incoming, outgoing] }));
    const recent = screen.getByRole("region", { name: "Последние операции" });
    const rows = within(recent).getAllByRole("button", { name: /перевод/ });
    expect(rows.map((row) => row.textContent)).toEqual([
      "Входящий перевод0xABCD…0001 · 05 мар., 10:07+5 ZПодтверждён",
      "Исходящий перевод0xcdcd…cdcd · 05 мар., 10:07−1,2345 ZНе выполнен",
    ]);

    await user.click(screen.getByRole("button", { name: "Скрыть сумму баланса" }));
    expect(screen.getByText("••••••", { exact: false })).toBeTruthy();
    const hidden = within(recent).getAllByText(/••••/).map((node) => node.textContent);
    expect(hidden).toEqual(["+•••• Z", "−•••• Z"]);
    await user.click(within(nav()).getByRole("button", { name: /^Операции/ }));
    expect(screen.getByText("+•••• Z")).toBeTruthy();

    await user.click(screen.getByRole("button", { name: /Исходящий перевод/ }));
    const receipt = dialog();
    expect(within(receipt).getByText("−1,2345 Z")).toBeTruthy();
    expect(within(receipt).getByText("Не выполнен")).toBeTruthy();
    expect(within(receipt).getByText(OTHER)).toBeTruthy();
    expect(within(receipt).getByText("0xFeedFace")).toBeTruthy();
    await user.click(within(receipt).getByRole("button", { name: "Закрыть" }));
    await user.click(within(nav()).getByRole("button", { name: "Портфель" }));
    expect(screen.getByRole("button", { name: "Показать сумму баланса" })).toBeTruthy();
  });

  test(
    "search matches the other party and the hash ignoring case, not the operation id",
    async () => {
    const { user } = await renderApp(at({ operations: [incoming, outgoing] }));
    await user.click(within(nav()).getByRole("button", { name: /^Операции/ }));
    const search = screen.getByRole("searchbox", { name: "Поиск по операциям" });
    const listed = () =>
      screen.queryAllByRole("button", { name: /перевод/ }).map((row) => row.textContent!.slice(0, 17));

    const cases: [string, string[]][] = [
      ["  abcdef00 ", ["Входящий перевод0"]],
      ["CDCDCD", ["Исходящий перевод"]],
      ["feedface", ["Исходящий перевод"]],
      ["deadbeef", []],
      ["", ["Входящий перевод0", "Исходящий перевод"]],
    ];
    for (const [query, rows] of cases) {
      await user.clear(search);
      if (query) await fill(user, search, query);
      expect(listed(), query).toEqual(rows);
    }
    await fill(user, search, "nothing-like-this");
    expect(screen.getByText("Ничего не найдено.")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Очистить поиск" }));
    expect((search as HTMLInputElement).value).toBe("");

    const filters = screen.getByRole("group", { name: "Фильтр операций" });
    await user.click(within(filters).getByRole("button", { name: "Входящие" }));
    expect(listed()).toEqual(["Входящий перевод0"]);
    await user.click(within(filters).getByRole("button", { name: "Исходящие" }));
    expect(listed()).toEqual(["Исходящий перевод"]);
    expect(within(filters).getByRole("button", { name: "Все (2)" })).toBeTruthy();

    // The short form ignores both.
    await fill(user, search, "feedface");
    await user.click(within(nav()).getByRole("button", { name: "Портфель" }));
    expect(listed()).toEqual(["Входящий перевод0", "Исходящий перевод"]);
  });

  test(
    "the short form lists the first five; an empty history reads loading until ready",
    async () => {
    const many = Array.from({ length: 7 }, (_, index) =>
      zarvoOperation({ operationId: `z-${index}`, amount: `${(index + 1) * 10000}` }),
    );
    const { push } = await renderApp(at({ operations: many }));
    expect(screen.getAllByText(/^−\d Z$/).map((node) => node.textContent)).toEqual([
      "−1 Z",
      "−2 Z",
      "−3 Z",
      "−4 Z",
      "−5 Z",
    ]);
    push(at({ ready: false, operations: [] }));
    expect(screen.getByText("Загрузка…")).toBeTruthy();
    push(at({ operations: [] }));
    expect(screen.getByText("Операций пока нет.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Все операции" })).toBeNull();
  });
});

describe("send", () => {
  test.each([
    ["0,5", "0.5"],
    [" 007.10 ", "007.10"],
    ["12,3456", "12.3456"],
  ])("the amount %j is sent as %j, with the trimmed recipient and no group", async (typed, sent) => {
    const { user, shell } = await openSend(at(), (shell) =>
      shell.reply("wallet_prepare", () => new Promise(() => {})),
    );
    await fill(user, screen.getByLabelText("Получатель"), ` ${RECIPIENT} `);
    await user.type(screen.getByLabelText("Сумма"), typed);
    await user.click(screen.getByRole("button", { name: "Далее" }));
    expect(shell.calls("wallet_prepare").map((call) => call.args)).toEqual([
      { input: { kind: "private", recipient: RECIPIENT, amount: sent } },
    ]);
  });

  test.each(["", "0", "0,0000", "1.23456", "1,5,5", "-1", ".5", "1e3"])(
    "the amount %j is refused without a command",
    async (typed) => {
      const { user, shell } = await openSend();
      if (typed) await user.type(screen.getByLabelText("Сумма"), typed);
      await user.click(screen.getByRole("button", { name: "Далее" }));
      expect(within(dialog()).getByRole("alert").textContent).toBe(INVALID_AMOUNT);
      expect(shell.calls("wallet_prepare")).toHaveLength(0);
    },
  );

  test(
    "Макс. puts the balance with its comma into the amount, and it passes the rule",
    async () => {
    const { user, shell } = await openSend(at(), (shell) =>
      shell.reply("wallet_prepare", () => new Promise(() => {})),
    );
    expect(within(dialog()).getByText("1,2345 Z").tagName).toBe("STRONG");
    await user.click(screen.getByRole("button", { name: "Макс." }));
    expect((screen.getByLabelText("Сумма") as HTMLInputElement).value).toBe("1,2345");
    await user.click(screen.getByRole("button", { name: "Далее" }));
    expect(shell.calls("wallet_prepare")[0].args).toMatchObject({ input: { amount: "1.2345" } });
  });

  test.each([
    // typed amount, the host's refusal (none: the page's own check), the field it is about
    { typed: "0", code: null, field: "amount" },
    { typed: "1", code: "RECIPIENT_FORBIDDEN", field: "recipient" },
    { typed: "1", code: "INSUFFICIENT_FUNDS", field: "amount" },
    { typed: "1", code: "TRANSFER_PENDING", field: null },
  ])("the error of $code marks and describes the field $field only", async ({ typed, code, field }) => {
    const { user } = await openSend(at(), (shell) =>
      shell.reply("wallet_prepare", () => Promise.reject({ code })),
    );
    await user.type(screen.getByLabelText("Сумма"), typed);
    await user.click(screen.getByRole("button", { name: "Далее" }));
    const text = (await within(dialog()).findByRole("alert")).textContent;
    const hint = "До 4 знаков после запятой · без комиссии";
    const recipient = screen.getByRole("textbox", {
      name: "Получатель",
      description: field === "recipient" ? text! : "",
    });
    const amount = screen.getByRole("textbox", {
      name: "Сумма",
      description: field === "amount" ? `${text} ${hint}` : hint,
    });
    expect(recipient.getAttribute("aria-invalid")).toBe(field === "recipient" ? "true" : null);
    expect(amount.getAttribute("aria-invalid")).toBe(field === "amount" ? "true" : null);
  });

  test("a refused preparation shows the workspace's text and keeps the form", async () => {
    const { user } = await openSend(at(), (shell) =>
      shell.reply("wallet_prepare", () => Promise.reject({ code: "RECIPIENT_FORBIDDEN" })),
    );
    await user.type(screen.getByLabelText("Сумма"), "1");
    await user.click(screen.getByRole("button", { name: "Далее" }));
    expect((await within(dialog()).findByRole("alert")).textContent).toBe(
      "Этот адрес не может получать Z. Сверьте адрес с получателем.",
    );
    expect(screen.getByRole("heading", { name: "Отправить Z" })).toBeTruthy();
  });

  test(
    "two synchronous clicks make one invocation, for the form and for the confirmation",
    async () => {
    const { user, shell } = await openSend(at(), (shell) => {
      shell.reply("wallet_prepare", () => ({ state: at(), draft: zDraft() }));
      shell.reply("wallet_confirm", () => new Promise(() => {}));
    });
    await user.type(screen.getByLabelText("Сумма"), "1");
    const next = screen.getByRole("button", { name: "Далее" });
    act(() => {
      fireEvent.click(next);
      fireEvent.click(next);
    });
    await screen.findByRole("heading", { name: "Проверьте перевод" });
    expect(shell.calls("wallet_prepare")).toHaveLength(1);

    const confirm = screen.getByRole("button", { name: "Подтвердить" });
    act(() => {
      fireEvent.click(confirm);
      fireEvent.click(confirm);
    });
    expect(shell.calls("wallet_confirm")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Отправка…" }).hasAttribute("disabled")).toBe(true);
  });

  test(
    "the confirmation shows the amount with a comma; the receipt reads Проверка… until the operation appears",
    async () => {
    const { user, shell, push } = await openSend(at(), (shell) => {
      shell.reply("wallet_prepare", () => ({ state: at(), draft: zDraft() }));
      shell.reply("wallet_confirm", () => at());
    });
    await user.type(screen.getByLabelText("Сумма"), "1,5");
    await user.click(screen.getByRole("button", { name: "Далее" }));
    expect(await within(dialog()).findByText("1,5 Z")).toBeTruthy();
    expect(within(dialog()).getByText(RECIPIENT)).toBeTruthy();
    expect(within(dialog()).getByRole("timer").textContent).toMatch(/^Подтвердите в течение \d+ сек\.$/);
    // The root's busy state is not the workspace's: the sync bar stays as it was.
    expect(screen.getByText("Синхронизировано")).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Подтвердить" }));
    expect(shell.calls("wallet_confirm")[0].args).toEqual({ draftId: "z-new" });
    const receipt = await screen.findByRole("heading", { name: "Операция" });
    expect(within(dialog()).getByRole("status").textContent).toBe("Проверка…");
    push(at({ operations: [zarvoOperation({ operationId: "z-new", status: "unknown" })] }));
    expect(within(dialog()).getByText("Проверяем результат")).toBeTruthy();
    expect(receipt.isConnected).toBe(true);
  });

  test.each([
    ["DRAFT_EXPIRED", "Отправить Z"],
    ["TRANSFER_PENDING", "Проверьте перевод"],
  ])("a confirmation refused with %s shows its text over %j", async (code, title) => {
    const { user } = await openSend(at(), (shell) => {
      shell.reply("wallet_prepare", () => ({ state: at(), draft: zDraft() }));
      shell.reply("wallet_confirm", () => Promise.reject({ code }));
    });
    await user.type(screen.getByLabelText("Сумма"), "1");
    await user.click(screen.getByRole("button", { name: "Далее" }));
    await user.click(await screen.findByRole("button", { name: "Подтвердить" }));
    const expected = code === "DRAFT_EXPIRED" ? errorText(code) : "Предыдущий перевод ещё проверяется.";
    expect((await within(dialog()).findByRole("alert")).textContent).toBe(expected);
    expect(screen.getByRole("heading", { name: title })).toBeTruthy();
  });

  test(
    "an expired draft disables confirm; Изменить cancels it at the host and returns to the form",
    async () => {
    vi.useFakeTimers({ now: 1_700_000_000_000, toFake: ["Date", "setInterval", "clearInterval"] });
    const { user, shell } = await openSend(at(), (shell) => {
      shell.reply("wallet_prepare", () => ({ state: at(), draft: zDraft({ expiresAt: Date.now() + 5_000 }) }));
      shell.reply("wallet_cancel_draft", () => Promise.reject({ code: "DRAFT_NOT_FOUND" }));
    });
    await fill(user, screen.getByLabelText("Получатель"), RECIPIENT);
    await user.type(screen.getByLabelText("Сумма"), "2");
    await user.click(screen.getByRole("button", { name: "Далее" }));
    await screen.findByRole("heading", { name: "Проверьте перевод" });
    act(() => void vi.advanceTimersByTime(5_500));
    expect(within(dialog()).getByRole("alert").textContent).toBe(
      "Время подтверждения истекло. Нажмите «Изменить» и проверьте перевод заново.",
    );
    expect(screen.getByRole("button", { name: "Подтвердить" }).hasAttribute("disabled")).toBe(true);

    await user.click(screen.getByRole("button", { name: "Изменить" }));
    expect(shell.calls("wallet_cancel_draft").map((call) => call.args)).toEqual([{ draftId: "z-new" }]);
    expect(await screen.findByRole("heading", { name: "Отправить Z" })).toBeTruthy();
    expect((screen.getByLabelText("Получатель") as HTMLInputElement).value).toBe(RECIPIENT);
    expect((screen.getByLabelText("Сумма") as HTMLInputElement).value).toBe("2");
    expect(within(dialog()).getByRole("alert").textContent).toBe(
      "Черновик перевода истёк. Подготовьте перевод заново.",
    );
  });

  test(
    "closing with a draft cancels it at the host, a failure leaves no trace, and closing in flight does nothing",
    async () => {
    let cancel!: (value: unknown) => void;
    const { user, shell } = await openSend(at(), (shell) => {
      shell.reply("wallet_prepare", () => ({ state: at(), draft: zDraft() }));
      shell.reply("wallet_cancel_draft", () => new Promise((_resolve, reject) => (cancel = reject)));
    });
    await user.type(screen.getByLabelText("Сумма"), "1");
    await user.click(screen.getByRole("button", { name: "Далее" }));
    await screen.findByRole("heading", { name: "Проверьте перевод" });
    await user.keyboard("{Escape}");
    expect(shell.calls("wallet_cancel_draft")).toHaveLength(1);
    // The withdrawal is in flight: every close path waits.
    await user.keyboard("{Escape}");
    fireEvent.click(screen.getByRole("button", { name: "Закрыть окно" }));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(shell.calls("wallet_cancel_draft")).toHaveLength(1);
    await act(async () => cancel({ code: "API_UNAVAILABLE" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

test("focus never reaches the page through form, confirmation, edit and receipt", async () => {
  const { user } = await openSend(at(), (shell) => {
    shell.reply("wallet_prepare", () => ({ state: at(), draft: zDraft() }));
    shell.reply("wallet_cancel_draft", () => at());
    shell.reply("wallet_confirm", () =>
      at({ operations: [zarvoOperation({ operationId: "z-new", status: "queued" })] }),
    );
  });
  const escaped: string[] = [];
  const watch = (event: FocusEvent) => {
    const target = event.target as HTMLElement;
    if (!target.closest("[role=dialog]")) escaped.push(target.textContent ?? target.tagName);
  };
  document.addEventListener("focusin", watch);
  const inside = async (view: string) => {
    await screen.findByRole("heading", { name: view, level: 2 });
    expect(dialog().contains(document.activeElement), view).toBe(true);
  };

  await inside("Отправить Z");
  await fill(user, screen.getByLabelText("Получатель"), RECIPIENT);
  await user.type(screen.getByLabelText("Сумма"), "1,5");
  await user.click(screen.getByRole("button", { name: "Далее" }));
  await inside("Проверьте перевод");
  await user.click(screen.getByRole("button", { name: "Изменить" }));
  await inside("Отправить Z");
  await user.click(screen.getByRole("button", { name: "Далее" }));
  await inside("Проверьте перевод");
  await user.click(screen.getByRole("button", { name: "Подтвердить" }));
  await inside("Операция");

  document.removeEventListener("focusin", watch);
  expect(escaped).toEqual([]);
  // The operation now pending disables "Отправить": the section heading takes the focus back.
  await user.click(screen.getByRole("button", { name: "Закрыть" }));
  expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Баланс", level: 1 }));
});

test(
  "a confirmed receipt with a hash opens the explorer; a refusal shows in the receipt",
  async () => {
  const done = zarvoOperation({ transactionHash: "0xabc" });
  const { user, shell } = await renderApp(at({ operations: [done] }), {
    setup: (shell) =>
      shell.reply("wallet_open_explorer", () => Promise.reject({ code: "EXPLORER_UNAVAILABLE" })),
  });
  await user.click(screen.getByRole("button", { name: /Исходящий перевод/ }));
  await user.click(screen.getByRole("button", { name: "Открыть в Blockscout" }));
  expect(shell.calls("wallet_open_explorer")[0].args).toEqual({ operationId: "z-1" });
  expect((await within(dialog()).findByRole("alert")).textContent).toBe(errorText("EXPLORER_UNAVAILABLE"));
});

test("the receive dialog shows Z and its own copy status, which returns to idle", async () => {
  const app = await renderApp(at(), {
    setup: (shell) => shell.reply("wallet_copy_address", () => null),
  });
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  fireEvent.click(screen.getByRole("button", { name: "Получить" }));
  const receive = screen.getByRole("dialog", { name: "Получить Z" });
  expect(within(receive).getByRole("group", { name: "Адрес кошелька" }).textContent).toContain(ADDRESS);
  const live = () => within(receive).getByRole("status");
  fireEvent.click(within(receive).getByRole("button", { name: "Скопировать адрес" }));
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(live().textContent).toBe("Адрес скопирован");
  await act(() => vi.advanceTimersByTimeAsync(2199));
  expect(live().textContent).toBe("Адрес скопирован");
  await act(() => vi.advanceTimersByTimeAsync(1));
  expect(live().textContent).toBe("");

  app.shell.reply("wallet_copy_address", () => Promise.reject({ code: "CLIPBOARD_FAILED" }));
  fireEvent.click(within(receive).getByRole("button", { name: "Скопировать адрес" }));
  await act(() => vi.advanceTimersByTimeAsync(2499));
  expect(live().textContent).toBe("Не удалось скопировать адрес");
  await act(() => vi.advanceTimersByTimeAsync(1));
  expect(live().textContent).toBe("");
});

test.each([
  { action: "Заблокировать", command: "wallet_lock" },
  { action: "Обновить", command: "wallet_refresh" },
])("a failed $command shows its text among the alerts until dismissed", async ({ action, command }) => {
  const { user } = await renderApp(at(), {
    setup: (shell) => shell.reply(command, () => Promise.reject({ code: "API_UNAVAILABLE" })),
  });
  await user.click(screen.getByRole("button", { name: action }));
  expect((await screen.findByRole("alert")).textContent).toBe(errorText("API_UNAVAILABLE"));
  await user.click(screen.getByRole("button", { name: "Скрыть уведомление" }));
  expect(screen.queryByRole("alert")).toBeNull();
});
