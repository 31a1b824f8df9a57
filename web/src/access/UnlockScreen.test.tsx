import { act, screen, waitFor } from "@testing-library/react";
import { renderApp, resetPage } from "../testing/renderApp";
import { signedIn, unlocked, view } from "../testing/views";

beforeEach(resetPage);

const locked = view(1);
const passwordInput = () => screen.getByLabelText<HTMLInputElement>("Пароль");
const sentCommands = (shell: { commands(): { cmd: string }[] }) =>
  shell.commands().map((call) => call.cmd).filter((cmd) => cmd !== "wallet_activity");

test("an empty password is refused without asking the host", async () => {
  const { shell, user } = await renderApp(locked);
  expect(screen.getByRole("heading", { name: "Вход в кошелёк" })).toBeTruthy();
  await user.click(screen.getByRole("button", { name: "Разблокировать" }));
  expect(screen.getByRole("alert").textContent).toBe("Введите пароль для разблокировки.");
  expect(shell.calls("wallet_unlock")).toHaveLength(0);
});

test("an unlock is followed by a sign-in without a code while the unlock screen stays", async () => {
  const { shell, user } = await renderApp(locked);
  const seen: unknown[] = [];
  shell.reply("wallet_unlock", () => {
    seen.push(passwordInput().value, passwordInput().disabled);
    return view(2, unlocked);
  });
  const login = shell.hold("wallet_login");
  await user.type(passwordInput(), "correct horse battery{Enter}");
  expect(shell.calls("wallet_unlock")[0].args).toEqual({ password: "correct horse battery" });
  expect(seen).toEqual(["", true]);

  await screen.findByRole("heading", { name: "Открытие…" });
  expect(screen.queryByRole("textbox")).toBeNull();
  expect(screen.queryByLabelText("Пароль")).toBeNull();
  expect(shell.calls("wallet_login")[0].args).toEqual({});

  await act(async () => login.resolve(view(3, signedIn)));
  expect(sentCommands(shell)).toEqual(["wallet_state", "wallet_unlock", "wallet_login"]);
  expect(screen.queryByRole("heading", { name: "Открытие…" })).toBeNull();
});

test("a wallet that still needs its backup goes to the backup screen without signing in", async () => {
  const { shell, user } = await renderApp(view(1, { backupRequired: true }));
  shell.reply("wallet_unlock", () => view(2, { locked: false, backupRequired: true }));
  await user.type(passwordInput(), "correct horse battery{Enter}");
  expect(await screen.findByRole("heading", { name: "Резервная копия" })).toBeTruthy();
  expect(shell.calls("wallet_login")).toHaveLength(0);
});

test("a refused unlock shows its text with the field emptied", async () => {
  const { shell, user } = await renderApp(locked);
  shell.reply("wallet_unlock", () => {
    throw { code: "invalid keystore or password" };
  });
  await user.type(passwordInput(), "wrong password!{Enter}");
  expect((await screen.findByRole("alert")).textContent).toBe(
    "Неверный пароль или повреждённая копия кошелька.",
  );
  expect(passwordInput().value).toBe("");
  expect(passwordInput().disabled).toBe(false);
  expect(screen.getByRole("heading", { name: "Вход в кошелёк" })).toBeTruthy();
});

test("an unregistered address after the unlock opens the sign-in screen in organisation mode", async () => {
  const { shell, user } = await renderApp(locked);
  shell.reply("wallet_unlock", () => view(2, unlocked));
  shell.reply("wallet_login", () => {
    throw { code: "WALLET_UNREGISTERED" };
  });
  await user.type(passwordInput(), "correct horse battery{Enter}");
  expect(await screen.findByRole("heading", { name: "Подключение к организации" })).toBeTruthy();
  expect(screen.getByRole("alert").textContent).toBe(
    "Введите код доступа от владельца организации. Если доступ отключён, обратитесь к владельцу.",
  );
  const field = screen.getByRole("textbox", { name: "Код подключения" });
  await waitFor(() => expect(document.activeElement).toBe(field));
});
