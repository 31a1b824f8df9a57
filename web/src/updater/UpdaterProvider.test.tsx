import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Brand } from "../app/Brand";
import { FakeShell } from "../testing/fakeShell";
import { UpdaterProvider } from "./UpdaterProvider";
import type { UpdaterView } from "./updaterContext";

const FALLBACK = "Не удалось обновить приложение. Попробуйте проверить обновления ещё раз.";

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
});
afterEach(() => vi.useRealTimers());

const state = (fields: Partial<UpdaterView> = {}): UpdaterView => ({
  status: "idle",
  currentVersion: "0.3.0",
  channel: "stable",
  ...fields,
});

function renderPage() {
  return render(
    <UpdaterProvider>
      <Brand />
      <p>Содержимое страницы</p>
    </UpdaterProvider>,
  );
}

/** Lets the bridge's promises settle. */
const settle = () => act(async () => {});

async function openWith(view: UpdaterView) {
  shell.reply("updater_state", () => view);
  const user = userEvent.setup();
  renderPage();
  await settle();
  await user.click(screen.getByRole("button", { description: /обновлени/i }));
  return user;
}

const dialog = () => screen.getByRole("dialog");
const primary = () => within(dialog()).getAllByRole("button").at(-1)!;

describe("trigger and first state", () => {
  test(
    "before the host answers the trigger shows the page's version, then the host's",
    async () => {
    const read = shell.hold<UpdaterView>("updater_state");
    renderPage();
    expect(screen.getByRole("button", { description: "Обновления приложения" }).textContent).toBe(
      "0.3.0 · Обновления",
    );
    await act(async () => read.resolve(state({ currentVersion: "0.3.2" })));
    expect(screen.getByRole("button", { description: "Обновления приложения" }).textContent).toBe(
      "0.3.2 · Обновления",
    );
  });

  test("the first read yields to an event that came before its answer", async () => {
    const read = shell.hold<UpdaterView>("updater_state");
    renderPage();
    await settle();
    expect(shell.calls("plugin:event|listen")[0].args).toMatchObject({ event: "updater-state" });
    act(() => shell.emit("updater-state", state({ status: "available", version: "0.4.0" })));
    await act(async () => read.resolve(state({ currentVersion: "0.3.9" })));
    const trigger = screen.getByRole("button", { description: "Доступно обновление 0.4.0" });
    expect(trigger.textContent).toBe("Доступна 0.4.0");
  });

  test(
    "a failed first read is silent and the channel beta names the product Zarvo Beta",
    async () => {
    shell.reply("updater_state", () => Promise.reject({ code: "CORE_UNAVAILABLE" }));
    const user = userEvent.setup();
    renderPage();
    await settle();
    expect(screen.getByText("Zarvo")).toBeTruthy();
    act(() => shell.emit("updater-state", state({ channel: "beta" })));
    expect(screen.getByText("Zarvo Beta")).toBeTruthy();
    await user.click(screen.getByRole("button", { description: "Обновления приложения" }));
    expect(within(dialog()).getByRole("heading", { name: "Обновления Zarvo Beta" })).toBeTruthy();
    expect(within(dialog()).getByText("Установлена версия 0.3.0")).toBeTruthy();
  });
});

describe("dialog", () => {
  test.each([
    ["idle", state(), "Проверяйте новые версии здесь. Приложение также проверяет обновления автоматически."],
    ["checking", state({ status: "checking" }), "Проверяем обновления…"],
    ["upToDate", state({ status: "upToDate" }), "У вас актуальная версия."],
    ["installing", state({ status: "installing" }), "Устанавливаем обновление. Приложение перезапустится…"],
    // Nothing to say but the error: the region stays, empty, for the next status.
    ["error", state({ status: "error", error: "UPDATE_BUSY" }), ""],
  ])("status %s", async (_name, view, text) => {
    await openWith(view);
    expect(within(dialog()).getByRole("status").textContent).toBe(text);
  });

  test("the next check is announced in the region the error left empty", async () => {
    await openWith(state({ status: "error", error: "UPDATE_CHECK_FAILED" }));
    const region = within(dialog()).getByRole("status");
    expect(region.getAttribute("aria-live")).toBe("polite");
    expect(region.textContent).toBe("");
    act(() => shell.emit("updater-state", state({ status: "checking" })));
    expect(within(dialog()).getByRole("status")).toBe(region);
    expect(region.textContent).toBe("Проверяем обновления…");
  });

  test.each([
    // downloaded, total, line, progress value
    [100, undefined, "Скачиваем обновление…", null],
    [100, 0, "Скачиваем обновление…", null],
    [1, 8, "Скачиваем обновление · 13%", "13"],
    [0, 1000, "Скачиваем обновление · 0%", "0"],
    [2000, 1000, "Скачиваем обновление · 100%", "100"],
  ])("downloaded %j of %j reads %j", async (downloaded, total, line, value) => {
    await openWith(state({ status: "downloading", downloaded, total, version: "0.4.0" }));
    expect(within(dialog()).getByText(line)).toBeTruthy();
    const bar = within(dialog()).getByRole("progressbar", { name: "Скачивание обновления" });
    expect(bar.getAttribute("value")).toBe(value);
    expect(bar.getAttribute("max")).toBe("100");
  });

  test.each(["downloading", "installing"] as const)(
    "while %s the dialog cannot be closed and both buttons are disabled",
    async (status) => {
      const user = await openWith(state({ status, version: "0.4.0" }));
      for (const button of within(dialog()).getAllByRole("button")) {
        expect(button.hasAttribute("disabled"), button.textContent!).toBe(true);
      }
      await user.keyboard("{Escape}");
      fireEvent.pointerDown(dialog().parentElement!);
      fireEvent.pointerUp(dialog().parentElement!);
      expect(screen.getByRole("dialog")).toBeTruthy();
      expect(screen.getByText("Содержимое страницы").closest("[inert]")).not.toBeNull();
    },
  );

  test("the offered release shows its notes as text, cut to 6000 units, and installs", async () => {
    const notes = "<b>жирный</b>\n" + "x".repeat(7000);
    const user = await openWith(state({ status: "available", version: "0.4.0", notes }));
    expect(within(dialog()).getByRole("heading", { name: "Доступна версия 0.4.0", level: 3 })).toBeTruthy();
    const shown = within(dialog()).getByText(/^<b>жирный<\/b>/);
    expect(shown.textContent).toBe(notes.slice(0, 6000));
    expect(shown.querySelector("b")).toBeNull();
    expect(
      within(dialog()).getByText(
        "Кошелёк заблокируется, приложение обновится и перезапустится. Ключи и история останутся на этом устройстве.",
      ),
    ).toBeTruthy();

    const install = shell.hold<UpdaterView>("updater_install");
    await user.click(within(dialog()).getByRole("button", { name: "Обновить и перезапустить" }));
    expect(shell.calls("updater_install")[0].args).toEqual({});
    expect(primary().hasAttribute("disabled")).toBe(true);
    await act(async () => install.resolve(state({ status: "downloading", downloaded: 0 })));
    expect(within(dialog()).getByText("Скачиваем обновление…")).toBeTruthy();
  });

  test("notes whose cut would split a surrogate pair lose the whole character", async () => {
    const notes = "a".repeat(5999) + "😀" + "b".repeat(1000);
    await openWith(state({ status: "available", version: "0.4.0", notes }));
    expect(within(dialog()).getByText(/^a+$/).textContent).toBe("a".repeat(5999));
  });

  test.each([
    [{ code: "UPDATE_BUSY" }, "Завершите текущее действие в кошельке и повторите обновление."],
    [{ code: "UPDATE_IN_PROGRESS" }, "Обновление уже выполняется. Дождитесь завершения."],
    [{ code: "CORE_UNAVAILABLE" }, FALLBACK],
    ["Command updater_check not allowed by ACL", FALLBACK],
  ])("a refused check %j shows %j", async (rejection, text) => {
    const user = await openWith(state());
    const check = shell.hold<UpdaterView>("updater_check");
    await user.click(within(dialog()).getByRole("button", { name: "Проверить обновления" }));
    expect(primary().textContent).toBe("Подождите…");
    expect(within(dialog()).getByRole("button", { name: "Позже" }).hasAttribute("disabled")).toBe(true);
    await act(async () => check.reject(rejection));
    expect(within(dialog()).getByRole("alert").textContent).toBe(text);
    expect(primary().textContent).toBe("Проверить обновления");
  });

  test("an error status shows its code's text, and Позже closes", async () => {
    const user = await openWith(state({ status: "error", error: "UPDATE_DOWNLOAD_FAILED" }));
    expect(within(dialog()).getByRole("alert").textContent).toBe(
      "Не удалось скачать или проверить обновление. Текущая версия осталась на месте. Попробуйте снова.",
    );
    await user.click(within(dialog()).getByRole("button", { name: "Позже" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Содержимое страницы").closest("[inert]")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { description: "Обновления приложения" }));
  });

  test("two synchronous clicks start one check", async () => {
    await openWith(state());
    shell.hold("updater_check");
    const check = within(dialog()).getByRole("button", { name: "Проверить обновления" });
    act(() => {
      fireEvent.click(check);
      fireEvent.click(check);
    });
    expect(shell.calls("updater_check")).toHaveLength(1);
  });
});

describe("automatic checks", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    shell.reply("updater_state", () => state());
  });

  const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

  test("run at 10 s and every 4 h from the start, fail silently and stop on unmount", async () => {
    shell.reply("updater_check", () => Promise.reject({ code: "UPDATE_CHECK_FAILED" }));
    const { unmount } = renderPage();
    await advance(9_999);
    expect(shell.calls("updater_check")).toHaveLength(0);
    await advance(1);
    expect(shell.calls("updater_check")).toHaveLength(1);
    expect(screen.queryByRole("alert")).toBeNull();

    shell.reply("updater_check", () => state({ status: "available", version: "0.5.0" }));
    await advance(4 * 3600_000 - 10_000);
    expect(shell.calls("updater_check")).toHaveLength(2);
    expect(screen.getByRole("button", { description: "Доступно обновление 0.5.0" })).toBeTruthy();

    unmount();
    await advance(8 * 3600_000);
    expect(shell.calls("updater_check")).toHaveLength(2);
    expect(shell.listenerCount("updater-state")).toBe(0);
  });

  test("are skipped while a user action runs", async () => {
    renderPage();
    await advance(0);
    fireEvent.click(screen.getByRole("button", { description: "Обновления приложения" }));
    const held = shell.hold<UpdaterView>("updater_check");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Проверить обновления" }));
    expect(shell.calls("updater_check")).toHaveLength(1);
    await advance(10_000);
    expect(shell.calls("updater_check")).toHaveLength(1);
    await act(async () => held.resolve(state({ status: "upToDate" })));
    await advance(4 * 3600_000);
    expect(shell.calls("updater_check")).toHaveLength(2);
  });

  test(
    "answers and events after unmount are dropped, and a late subscription is removed at once",
    async () => {
    const listening = shell.hold<number>("plugin:event|listen");
    const { unmount } = renderPage();
    unmount();
    await act(async () => listening.resolve(7));
    expect(shell.calls("plugin:event|unlisten").map((call) => call.args)).toEqual([
      { event: "updater-state", eventId: 7 },
    ]);
  });
});
