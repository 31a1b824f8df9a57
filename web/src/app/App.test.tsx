import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import type { Deferred } from "../testing/fakeShell";
import { renderApp, resetPage } from "../testing/renderApp";
import type { AppView } from "../core/types";
import type { FakeShell } from "../testing/fakeShell";
import { UpdaterProvider } from "../updater/UpdaterProvider";
import {
  RECIPIENT,
  draft,
  operation,
  portfolioWallet,
  zarvoOperation,
} from "../testing/workspaceViews";
import { ADDRESS, signedIn, unlocked, view } from "../testing/views";

beforeEach(resetPage);
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const START_FAILED = "Не удалось запустить кошелёк. Закройте приложение и откройте его снова.";
const noWallet = view(1, { hasWallet: false, locked: false });

describe("connecting", () => {
  test("the boot screen shows while connecting, then the screen of the first view", async () => {
    let read!: Deferred;
    await renderApp(null, { setup: (shell) => (read = shell.hold("wallet_state")) });
    expect(screen.getByRole("status")).toBe(
      screen.getByRole("heading", { name: "Запуск кошелька…" }).closest("[role=status]"),
    );
    expect(screen.getByText("Открываем защищённое хранилище на этом устройстве.")).toBeTruthy();
    expect(document.documentElement.dataset.ready).toBeUndefined();
    await act(async () => read.resolve(noWallet));
    expect(screen.getByRole("heading", { name: "Кошелёк Zarvo" })).toBeTruthy();
    expect(document.documentElement.dataset.ready).toBe("1");
  });

  test("a failed connection shows the code's text, or the start-up text for an unknown error", async () => {
    const cases: [unknown, string][] = [
      [{ code: "APP_DATA_BUSY" }, "Профиль кошелька уже открыт в другом окне Zarvo."],
      [{ code: "CORE_UNAVAILABLE" }, "Не удалось выполнить действие. Данные кошелька сохранены; попробуйте снова."],
      ["Command wallet_state not allowed by ACL", START_FAILED],
      [{ code: 5 }, START_FAILED],
    ];
    for (const [rejection, text] of cases) {
      resetPage();
      const { unmount } = await renderApp(null, {
        setup: (shell) =>
          shell.reply("wallet_state", () => {
            throw rejection;
          }),
      });
      const card = await screen.findByRole("alert");
      expect(card.textContent).toContain("Не удалось открыть кошелёк");
      expect(card.textContent).toContain("Ошибка запуска");
      expect(screen.getByText(text)).toBeTruthy();
      expect(document.documentElement.dataset.ready).toBe("1");
      unmount();
    }
  });

  test("a retry shows the boot screen again and keeps the boot error until it succeeds", async () => {
    const { shell, user } = await renderApp(null, {
      setup: (shell) =>
        shell.reply("wallet_state", () => {
          throw { code: "APP_DATA_BUSY" };
        }),
    });
    await screen.findByRole("button", { name: "Повторить попытку" });
    expect(shell.listenerCount("wallet-state")).toBe(0);
    const read = shell.hold("wallet_state");
    await user.click(screen.getByRole("button", { name: "Повторить попытку" }));
    expect(screen.getByRole("heading", { name: "Запуск кошелька…" })).toBeTruthy();
    await act(async () => read.resolve(noWallet));
    expect(screen.getByRole("heading", { name: "Кошелёк Zarvo" })).toBeTruthy();
    expect(shell.listenerCount("wallet-state")).toBe(1);
  });

  test("an attempt superseded by the root going away leaves no subscription", async () => {
    let read!: Deferred;
    const { shell, unmount } = await renderApp(null, {
      setup: (shell) => (read = shell.hold("wallet_state")),
    });
    await waitFor(() => expect(shell.listenerCount("wallet-state")).toBe(1));
    unmount();
    await act(async () => read.resolve(noWallet));
    await waitFor(() => expect(shell.listenerCount("wallet-state")).toBe(0));
  });

  test("a root mounted twice in a row keeps one subscription", async () => {
    const { shell, unmount } = await renderApp(noWallet, { wrap: (app) => <StrictMode>{app}</StrictMode> });
    await waitFor(() => expect(shell.listenerCount("wallet-state")).toBe(1));
    expect(shell.calls("plugin:event|listen")).toHaveLength(2);
    unmount();
    await waitFor(() => expect(shell.listenerCount("wallet-state")).toBe(0));
  });
});

describe("theme", () => {
  test("only a stored exact \"light\" starts light; the choice is put on the page and stored", async () => {
    const cases: [string | null, "light" | "dark"][] = [
      ["light", "light"],
      ["Light", "dark"],
      ["LIGHT", "dark"],
      ["dark", "dark"],
      [" light", "dark"],
      ["{}", "dark"],
      [null, "dark"],
    ];
    for (const [stored, theme] of cases) {
      resetPage();
      if (stored !== null) localStorage.setItem("zarvo-theme", stored);
      const { unmount } = await renderApp(noWallet);
      expect(document.documentElement.dataset.theme, String(stored)).toBe(theme);
      expect(localStorage.getItem("zarvo-theme"), String(stored)).toBe(theme);
      const name = theme === "light" ? "Включить тёмную тему" : "Включить светлую тему";
      expect(screen.getByRole("button", { name }).getAttribute("title")).toBe(
        theme === "light" ? "Тёмная тема" : "Светлая тема",
      );
      unmount();
    }
  });

  test("toggling switches and stores the theme", async () => {
    localStorage.setItem("zarvo-theme", "Light");
    const { user } = await renderApp(noWallet);
    await user.click(screen.getByRole("button", { name: "Включить светлую тему" }));
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(localStorage.getItem("zarvo-theme")).toBe("light");
    await user.click(screen.getByRole("button", { name: "Включить тёмную тему" }));
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(localStorage.getItem("zarvo-theme")).toBe("dark");
  });

  test("a failing storage starts dark and still lets the user switch", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const { user } = await renderApp(noWallet);
    expect(document.documentElement.dataset.theme).toBe("dark");
    await user.click(screen.getByRole("button", { name: "Включить светлую тему" }));
    expect(document.documentElement.dataset.theme).toBe("light");
  });
});

describe("lock, copy and receive on the sign-in screen", () => {
  test("a flow that ends while the lock runs leaves the lock's busy state in place", async () => {
    const { shell, user, push } = await renderApp(view(1, unlocked));
    const login = shell.hold("wallet_login");
    const lock = shell.hold("wallet_lock");
    await user.click(screen.getByRole("button", { name: "Войти" }));
    const lockButton = screen.getByRole<HTMLButtonElement>("button", { name: "Заблокировать" });
    expect(lockButton.disabled).toBe(false);
    await user.click(lockButton);
    expect(lockButton.disabled).toBe(true);

    await act(async () => login.reject({ code: "API_UNAVAILABLE" }));
    expect(screen.getByRole("alert").textContent).toBe(
      "Нет связи с сетью. Проверьте подключение и повторите попытку.",
    );
    expect(lockButton.disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Войти" }).disabled).toBe(true);
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Код подключения" }).disabled).toBe(true);

    await act(async () => lock.resolve(view(2)));
    push(view(3));
    const password = screen.getByLabelText<HTMLInputElement>("Пароль");
    expect(password.disabled).toBe(false);
    const commands = shell.commands().filter((call) => call.cmd !== "wallet_activity");
    expect(commands.map((call) => call.cmd)).toEqual(["wallet_state", "wallet_login", "wallet_lock"]);
  });

  test("a second lock while one runs does nothing; a failed lock shows its text", async () => {
    const { shell, user } = await renderApp(view(1, unlocked));
    shell.reply("wallet_lock", () => {
      throw { code: "UPDATE_IN_PROGRESS" };
    });
    await user.click(screen.getByRole("button", { name: "Заблокировать" }));
    expect(await screen.findByText("Устанавливается обновление. Дождитесь перезапуска приложения.")).toBeTruthy();
    expect(shell.calls("wallet_lock")).toHaveLength(1);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Заблокировать" }).disabled).toBe(false);
  });

  test("the copy button reads copied for 2500 ms; a failure shows its text", async () => {
    const { shell } = await renderApp(view(1, unlocked), {
      setup: (shell) => shell.reply("wallet_copy_address", () => null),
    });
    vi.useFakeTimers();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Копировать" })));
    expect(screen.getByRole("button", { name: "Скопировано" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(2499));
    expect(screen.getByRole("button", { name: "Скопировано" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole("button", { name: "Копировать" })).toBeTruthy();

    shell.reply("wallet_copy_address", () => {
      throw { code: "CLIPBOARD_FAILED" };
    });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Копировать" })));
    expect(screen.getByRole("alert").textContent).toBe("Не удалось скопировать адрес.");
  });

  test("the receive dialog stays open across views and closes when the wallet locks", async () => {
    const { user, push } = await renderApp(view(1, unlocked));
    const qr = screen.getByRole("button", { name: "QR" });
    await user.click(qr);
    const dialog = screen.getByRole("dialog", { name: "Получить QLN" });
    expect(dialog.textContent).toContain(ADDRESS);
    push(view(2, unlocked));
    expect(screen.getByRole("dialog", { name: "Получить QLN" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Закрыть окно" }));
    expect(document.activeElement).toBe(qr);

    await user.click(qr);
    push(view(3));
    expect(screen.queryByRole("dialog")).toBeNull();
    push(view(4, unlocked));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("focus", () => {
  const focusedHeading = () =>
    document.activeElement?.tagName === "H1" ? document.activeElement.textContent : null;

  test("each change of screen focuses the new screen's heading", async () => {
    const { push } = await renderApp(noWallet);
    expect(focusedHeading()).toBe("Кошелёк Zarvo");
    const cases: { change: string; next: Parameters<typeof view>[1]; heading: string }[] = [
      { change: "created", next: { locked: false, backupRequired: true }, heading: "Резервная копия" },
      { change: "backed up", next: unlocked, heading: "Вход в сеть" },
      { change: "signed in", next: signedIn, heading: "Баланс" },
      { change: "locked", next: {}, heading: "Вход в кошелёк" },
      { change: "unlocked", next: unlocked, heading: "Вход в сеть" },
      { change: "signed in", next: { ...signedIn, ...portfolioWallet() }, heading: "Обзор кошелька" },
    ];
    let revision = 2;
    for (const { change, next, heading } of cases) {
      push(view(revision++, next));
      expect(focusedHeading(), change).toBe(heading);
    }
  });

  test("a new view of the same screen leaves focus where the user put it", async () => {
    const { push } = await renderApp(view(1, unlocked));
    const code = screen.getByRole("textbox", { name: "Код подключения" });
    code.focus();
    push(view(2, unlocked));
    expect(document.activeElement).toBe(code);
  });

  test("a dialog open across a change of screen keeps its focus", async () => {
    const { user, push } = await renderApp(view(1, unlocked));
    await user.click(screen.getByRole("button", { name: "QR" }));
    push(view(2, { ...signedIn, ...portfolioWallet() }));
    const dialog = screen.getByRole("dialog", { name: "Получить QLN" });
    expect(dialog.contains(document.activeElement)).toBe(true);
  });

  test.each(["API_UNAVAILABLE", "WALLET_UNREGISTERED"])(
    "a sign-in refused with %s while the receive dialog is open leaves the focus in the dialog",
    async (code) => {
      const { shell, user } = await renderApp(view(1, unlocked));
      const login = shell.hold("wallet_login");
      await user.click(screen.getByRole("button", { name: "Войти" }));
      // "QR" stays enabled while the sign-in runs.
      await user.click(screen.getByRole("button", { name: "QR" }));
      const dialog = screen.getByRole("dialog", { name: "Получить QLN" });
      const field = screen.getByRole<HTMLInputElement>("textbox", { name: "Код подключения" });
      await act(async () => login.reject({ code }));
      await waitFor(() => expect(field.disabled).toBe(false));
      expect(screen.getByRole("alert")).toBeTruthy();
      expect(dialog.contains(document.activeElement), document.activeElement?.id).toBe(true);
    },
  );

  test("a control that goes with its own click hands focus on, never to the page", async () => {
    type Run = Awaited<ReturnType<typeof renderApp>>;
    const zarvo = {
      ...signedIn,
      zarvo: {
        enabled: true,
        ready: true,
        balance: "1",
        operations: [zarvoOperation()],
        legacyPending: false,
      },
    };
    const portfolio = { ...signedIn, ...portfolioWallet({ operations: [operation()] }) };
    const cases: {
      control: string;
      first: AppView;
      setup?: (shell: FakeShell) => void;
      run: (app: Run) => Promise<unknown>;
      lands: () => HTMLElement;
    }[] = [
      {
        control: "Разблокировать, refused",
        first: view(1),
        setup: (shell) =>
          shell.reply("wallet_unlock", () => Promise.reject({ code: "invalid keystore or password" })),
        run: async ({ user }) => {
          await user.type(screen.getByLabelText("Пароль"), "wrong password!");
          await user.click(screen.getByRole("button", { name: "Разблокировать" }));
          await screen.findByRole("alert");
        },
        lands: () => screen.getByLabelText("Пароль"),
      },
      {
        control: "Войти, refused",
        first: view(1, unlocked),
        setup: (shell) =>
          shell.reply("wallet_login", () => Promise.reject({ code: "API_UNAVAILABLE" })),
        run: async ({ user }) => {
          await user.click(screen.getByRole("button", { name: "Войти" }));
          await screen.findByRole("alert");
        },
        lands: () => screen.getByRole("textbox", { name: "Код подключения" }),
      },
      {
        control: "Все операции",
        first: view(1, portfolio),
        run: ({ user }) => user.click(screen.getByRole("button", { name: "Все операции" })),
        lands: () => screen.getByRole("heading", { name: "Операции", level: 1 }),
      },
      {
        control: "Скрыть уведомление",
        first: view(1, portfolio),
        setup: (shell) =>
          shell.reply("wallet_refresh", () => Promise.reject({ code: "RATE_LIMITED" })),
        run: async ({ user }) => {
          await user.click(screen.getByRole("button", { name: "Обновить" }));
          await user.click(await screen.findByRole("button", { name: "Скрыть уведомление" }));
        },
        // The first control after the message.
        lands: () => screen.getByRole("button", { name: "Получить" }),
      },
      {
        control: "Очистить поиск",
        first: view(1, zarvo),
        run: async ({ user }) => {
          await user.click(screen.getByRole("button", { name: /^Операции/ }));
          await user.type(screen.getByRole("searchbox", { name: "Поиск по операциям" }), "ab");
          await user.click(screen.getByRole("button", { name: "Очистить поиск" }));
        },
        lands: () => screen.getByRole("searchbox", { name: "Поиск по операциям" }),
      },
      {
        control: "Позже, after a lock changed the screen under the update dialog",
        first: view(1, portfolio),
        setup: (shell) =>
          shell.reply("updater_state", () => ({ status: "error", currentVersion: "0.3.0" })),
        run: async ({ user, push }) => {
          await user.click(screen.getByRole("button", { description: "Обновления приложения" }));
          push(view(2));
          await user.click(screen.getByRole("button", { name: "Позже" }));
        },
        lands: () => screen.getByRole("heading", { name: "Вход в кошелёк", level: 1 }),
      },
    ];
    for (const { control, first, setup, run, lands } of cases) {
      resetPage();
      const app = await renderApp(first, {
        setup,
        wrap: (page) => <UpdaterProvider>{page}</UpdaterProvider>,
      });
      await run(app);
      await waitFor(() => expect(document.activeElement, control).toBe(lands()));
      app.unmount();
    }
  });

  test("the page behind the transfer dialog never takes the focus while the dialog changes its view", async () => {
    const signedInPortfolio = { ...signedIn, ...portfolioWallet() };
    const { shell, user } = await renderApp(view(1, signedInPortfolio));
    shell.reply("wallet_prepare", () => ({ state: view(2, signedInPortfolio), draft: draft() }));
    shell.reply("wallet_cancel_draft", () => view(3, signedInPortfolio));
    await user.click(screen.getByRole("button", { name: "Новый перевод" }));
    const escaped: string[] = [];
    const watch = (event: FocusEvent) => {
      const target = event.target as HTMLElement;
      if (!target.closest("[role=dialog]")) escaped.push(target.textContent ?? target.tagName);
    };
    document.addEventListener("focusin", watch);
    await user.type(screen.getByLabelText("Адрес получателя"), RECIPIENT);
    await user.type(screen.getByLabelText("Сумма"), "1.5");
    await user.click(screen.getByRole("button", { name: "Проверить реквизиты" }));
    await screen.findByRole("heading", { name: "Проверьте перевод" });
    // The button goes with the view while the draft is given up, which sets a busy action.
    await user.click(screen.getByRole("button", { name: "Изменить реквизиты" }));
    await screen.findByRole("heading", { name: "Новый перевод" });
    document.removeEventListener("focusin", watch);
    expect(escaped).toEqual([]);
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true);
  });

  test("a button disabled by its own work hands focus to the heading, not to the page", async () => {
    const { shell, user } = await renderApp(view(1, unlocked));
    const login = shell.hold("wallet_login");
    const button = screen.getByRole<HTMLButtonElement>("button", { name: "Войти" });
    await user.click(button);
    expect(button.disabled).toBe(true);
    expect(focusedHeading()).toBe("Вход в сеть");
    await act(async () => login.reject({ code: "API_UNAVAILABLE" }));
  });
});
