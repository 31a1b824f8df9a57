import { act, screen, waitFor } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import { renderApp, resetPage } from "../testing/renderApp";
import { unlocked, view } from "../testing/views";

beforeEach(resetPage);

const noWallet = view(1, { hasWallet: false, locked: false });
const created = view(2, { locked: false, backupRequired: true });

const passwordInput = () => screen.getByLabelText<HTMLInputElement>("Пароль");
const confirmInput = () => screen.getByLabelText<HTMLInputElement>("Повторите пароль");
const importInput = () => screen.getByLabelText<HTMLInputElement>("Пароль резервной копии");

async function fill(user: UserEvent, input: HTMLInputElement, text: string) {
  await user.clear(input);
  if (text === "") return;
  await user.click(input);
  await user.paste(text);
}

describe("create", () => {
  test("local checks stop the flow with their text and keep what was typed", async () => {
    const { shell, user } = await renderApp(noWallet);
    const cases: [string, string, string][] = [
      ["пароль1234", "пароль1234", "Пароль должен содержать не менее 12 символов."],
      ["a".repeat(1025), "a".repeat(1025), "Пароль слишком длинный."],
      ["correct horse 1", "correct horse 2", "Пароли не совпадают. Проверьте ввод."],
    ];
    for (const [password, confirmation, text] of cases) {
      await fill(user, passwordInput(), password);
      await fill(user, confirmInput(), confirmation);
      await user.click(screen.getByRole("button", { name: "Создать кошелёк" }));
      expect(screen.getByRole("alert").textContent).toBe(text);
      expect(passwordInput().value).toBe(password);
      expect(confirmInput().value).toBe(confirmation);
    }
    expect(shell.calls("wallet_create")).toHaveLength(0);
  });

  test("the password is sent after both fields were emptied, and the backup screen follows", async () => {
    const { shell, user } = await renderApp(noWallet);
    const seen: unknown[] = [];
    shell.reply("wallet_create", () => {
      const button = screen.getByRole<HTMLButtonElement>("button", { name: "Создание…" });
      seen.push(passwordInput().value, confirmInput().value, passwordInput().disabled, button.disabled);
      return created;
    });
    await fill(user, passwordInput(), "пароль-надёжный1");
    await fill(user, confirmInput(), "пароль-надёжный1");
    await user.click(screen.getByRole("button", { name: "Показать пароль" }));
    await user.click(confirmInput());
    await user.keyboard("{Enter}");
    expect(shell.calls("wallet_create")[0].args).toEqual({ password: "пароль-надёжный1" });
    expect(seen).toEqual(["", "", true, true]);
    expect(await screen.findByRole("heading", { name: "Резервная копия" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("a refusal shows its text and frees the form; an empty text shows nothing", async () => {
    const { shell, user } = await renderApp(noWallet);
    const cases: [unknown, string | null][] = [
      [{ code: "WALLET_EXISTS" }, "Кошелёк уже существует. Текущий файл сохранён."],
      [{ code: "password must contain 12..1024 bytes" }, "Пароль должен содержать от 12 до 1024 байт."],
      [{ code: "DIALOG_CANCELLED" }, null],
    ];
    for (const [rejection, text] of cases) {
      shell.reply("wallet_create", () => {
        throw rejection;
      });
      await fill(user, passwordInput(), "correct horse battery");
      await fill(user, confirmInput(), "correct horse battery");
      await user.click(screen.getByRole("button", { name: "Создать кошелёк" }));
      const button = await screen.findByRole<HTMLButtonElement>("button", { name: "Создать кошелёк" });
      expect(button.disabled).toBe(false);
      expect(screen.queryByRole("alert")?.textContent ?? null).toBe(text);
      expect(passwordInput().value).toBe("");
    }
  });

  test("the meter and the match label follow the typing and describe their fields", async () => {
    const { user } = await renderApp(noWallet);
    // Shown, the fields are text boxes, found by what describes them.
    await user.click(screen.getByRole("button", { name: "Показать пароль" }));
    const field = (name: string, description: string) =>
      screen.getByRole("textbox", { name, description });
    expect(field("Пароль", "Минимум 12 символов")).toBe(passwordInput());
    await fill(user, passwordInput(), "пароль1234");
    expect(field("Пароль", "Ещё 2 симв.")).toBe(passwordInput());
    await fill(user, passwordInput(), "abcdefghij12");
    expect(field("Пароль", "Надёжный пароль")).toBe(passwordInput());
    expect(screen.queryByText("Совпадает")).toBeNull();
    expect(screen.queryByText("Не совпадает")).toBeNull();
    expect(field("Повторите пароль", "")).toBe(confirmInput());
    await fill(user, confirmInput(), "abcdefghij1");
    expect(field("Повторите пароль", "Не совпадает")).toBe(confirmInput());
    await user.type(confirmInput(), "2");
    expect(field("Повторите пароль", "Совпадает")).toBe(confirmInput());
  });

  test("the arrow, Home and End keys move between the tabs, which are one stop for Tab", async () => {
    const { user } = await renderApp(noWallet);
    const tab = (name: string) => screen.getByRole("tab", { name });
    expect([tab("Создать").tabIndex, tab("Из файла").tabIndex]).toEqual([0, -1]);
    tab("Создать").focus();
    const cases = [
      { key: "{ArrowRight}", selected: "Из файла" },
      { key: "{ArrowRight}", selected: "Создать" }, // wraps around
      { key: "{ArrowLeft}", selected: "Из файла" },
      { key: "{Home}", selected: "Создать" },
      { key: "{End}", selected: "Из файла" },
      { key: "{ArrowDown}", selected: "Из файла" }, // not a key of a row of tabs
    ];
    for (const { key, selected } of cases) {
      await user.keyboard(key);
      expect(document.activeElement, key).toBe(tab(selected));
      expect(tab(selected).getAttribute("aria-selected"), key).toBe("true");
      expect(tab(selected).tabIndex, key).toBe(0);
    }
    expect(importInput()).toBeTruthy();
  });

  test("switching the tab empties both fields, hides the password and clears the banner", async () => {
    const { user } = await renderApp(noWallet);
    await fill(user, passwordInput(), "short");
    await fill(user, confirmInput(), "short");
    await user.click(screen.getByRole("button", { name: "Показать пароль" }));
    expect(passwordInput().type).toBe("text");
    await user.click(screen.getByRole("button", { name: "Создать кошелёк" }));
    expect(screen.getByRole("alert")).toBeTruthy();

    await user.click(screen.getByRole("tab", { name: "Из файла" }));
    expect(screen.getByRole("tab", { name: "Из файла" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("tab", { name: "Создать" }).getAttribute("aria-selected")).toBe("false");
    expect(screen.getByRole("tablist", { name: "Способ настройки кошелька" })).toBeTruthy();
    expect(importInput().value).toBe("");
    expect(importInput().type).toBe("password");
    expect(screen.queryByRole("alert")).toBeNull();

    await user.click(screen.getByRole("tab", { name: "Создать" }));
    expect(passwordInput().value).toBe("");
    expect(confirmInput().value).toBe("");
    expect(screen.getByRole("button", { name: "Показать пароль" })).toBeTruthy();
  });
});

describe("import", () => {
  test("only the byte length is checked before the host is asked", async () => {
    const { shell, user } = await renderApp(noWallet);
    shell.reply("wallet_import", () => {
      throw { code: "DIALOG_CANCELLED" };
    });
    await user.click(screen.getByRole("tab", { name: "Из файла" }));
    const cases: [string, boolean][] = [
      ["abcdefghijk", false],
      ["a".repeat(1025), false],
      ["пароль", true],
      ["a".repeat(1024), true],
    ];
    for (const [password, sent] of cases) {
      await fill(user, importInput(), password);
      await user.click(screen.getByRole("button", { name: "Выбрать файл и восстановить" }));
      await screen.findByRole("button", { name: "Выбрать файл и восстановить" });
      if (sent) {
        expect(shell.calls("wallet_import").at(-1)?.args).toEqual({ password });
        expect(screen.getByRole("status").textContent).toBe(
          "Выбор файла отменён. Текущее состояние не изменено.",
        );
        expect(importInput().value).toBe("");
      } else {
        expect(screen.getByRole("alert").textContent).toBe(
          "Проверьте длину пароля резервной копии (от 12 символов).",
        );
        expect(importInput().value).toBe(password);
      }
    }
    expect(shell.calls("wallet_import")).toHaveLength(2);
  });

  test("the cancelled choice of file is told in a live region that waited, empty, for it", async () => {
    const { shell, user } = await renderApp(noWallet);
    shell.reply("wallet_import", () => Promise.reject({ code: "DIALOG_CANCELLED" }));
    await user.click(screen.getByRole("tab", { name: "Из файла" }));
    const region = screen.getByRole("status");
    expect([region.textContent, region.getAttribute("aria-live"), region.className]).toEqual([
      "",
      "polite",
      "",
    ]);
    await fill(user, importInput(), "correct horse battery");
    await user.click(screen.getByRole("button", { name: "Выбрать файл и восстановить" }));
    await waitFor(() =>
      expect(region.textContent).toBe("Выбор файла отменён. Текущее состояние не изменено."),
    );
    expect(screen.getByRole("status")).toBe(region);
    expect(region.className).toBe("inline-alert alert-info");
  });

  test("a wrong password shows its text; a restored wallet moves on with a success notice", async () => {
    const { shell, user } = await renderApp(noWallet);
    shell.reply("wallet_import", () => {
      throw { code: "invalid keystore or password" };
    });
    await user.click(screen.getByRole("tab", { name: "Из файла" }));
    await fill(user, importInput(), "correct horse battery");
    await user.click(screen.getByRole("button", { name: "Выбрать файл и восстановить" }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Неверный пароль или повреждённая копия кошелька.",
    );

    const restore = shell.hold("wallet_import");
    await fill(user, importInput(), "correct horse battery");
    await user.click(screen.getByRole("button", { name: "Выбрать файл и восстановить" }));
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Проверка файла…" }).disabled).toBe(true);
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => restore.resolve(view(2, unlocked)));
    expect(screen.getByRole("heading", { name: "Вход в сеть" })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Кошелёк успешно восстановлен из резервной копии.");
  });
});
