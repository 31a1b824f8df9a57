import { act, screen, waitFor } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import type { FakeShell } from "../testing/fakeShell";
import { renderApp, resetPage } from "../testing/renderApp";
import { ADDRESS, signedIn, unlocked, view } from "../testing/views";
import { capAccessCode } from "./useAuthFlows";

beforeEach(resetPage);

const signedOut = view(1, unlocked);
const CODE = "0123456789ABCDEF0123456789ABCDEF";
const codeField = () => screen.getByRole<HTMLInputElement>("textbox", { name: "Код подключения" });
const UNREGISTERED =
  "Введите код доступа от владельца организации. Если доступ отключён, обратитесь к владельцу.";

/** Signs in once and meets an address the network does not know. */
async function enterOrganisationMode(shell: FakeShell, user: UserEvent) {
  shell.reply("wallet_login", () => {
    throw { code: "WALLET_UNREGISTERED" };
  });
  await user.click(screen.getByRole("button", { name: "Войти" }));
  await screen.findByRole("heading", { name: "Подключение к организации" });
}

test("the screen shows the network, the address and the hint", async () => {
  await renderApp(signedOut);
  expect(screen.getByRole("heading", { name: "Вход в сеть" })).toBeTruthy();
  expect(screen.getByText("Zarvo Testnet")).toBeTruthy();
  expect(screen.getByText(ADDRESS)).toBeTruthy();
  expect(codeField().getAttribute("aria-describedby")).toBe("organization-code-help");
  expect(screen.getByText("Только для первого входа. Если кошелёк уже подключён, оставьте пустым.")).toBeTruthy();
});

test("the code is sent trimmed, and a blank code as no code at all", async () => {
  const { shell, user } = await renderApp(signedOut);
  shell.reply("wallet_login", () => {
    throw { code: "INVALID_ACCESS_CODE" };
  });
  const cases: [string, object][] = [
    ["  ABCD-1234 ", { accessCode: "ABCD-1234" }],
    ["ABCD-1234", { accessCode: "ABCD-1234" }],
    ["   ", {}],
    ["", {}],
  ];
  for (const [typed, args] of cases) {
    await user.clear(codeField());
    if (typed !== "") await user.type(codeField(), typed);
    await user.click(screen.getByRole("button", { name: "Войти" }));
    await screen.findByRole("alert");
    expect(shell.calls("wallet_login").at(-1)?.args, JSON.stringify(typed)).toEqual(args);
  }
  expect(screen.getByRole("alert").textContent).toBe(
    "Код доступа недействителен. Проверьте его или запросите у владельца организации.",
  );
});

test("a full code pasted with white space around it keeps all 32 characters", async () => {
  const { shell, user } = await renderApp(signedOut);
  const login = shell.hold("wallet_login");
  await user.click(codeField());
  await user.paste(` ${CODE}  `);
  expect(codeField().value.trim()).toBe(CODE);
  await user.keyboard("{Enter}");
  expect(shell.calls("wallet_login")[0].args).toEqual({ accessCode: CODE });
  await act(async () => login.resolve(view(2, signedIn)));
});

test("the cap applies to the code without the white space around it", () => {
  const cases: [string, string][] = [
    [CODE, CODE],
    [` ${CODE}\n`, ` ${CODE}\n`],
    [`${CODE}X`, CODE],
    [`  ${CODE}XY `, CODE],
    ["  abc  ", "  abc  "],
    ["", ""],
  ];
  for (const [typed, kept] of cases) expect(capAccessCode(typed), JSON.stringify(typed)).toBe(kept);
});

test("typing past 32 characters is refused", async () => {
  const { user } = await renderApp(signedOut);
  await user.type(codeField(), `${CODE}Z`);
  expect(codeField().value).toBe(CODE);
});

test("an unregistered address turns organisation mode on; a later success turns it off", async () => {
  const { shell, user } = await renderApp(signedOut);
  await enterOrganisationMode(shell, user);
  expect(screen.getByRole("alert").textContent).toBe(UNREGISTERED);
  await waitFor(() => expect(document.activeElement).toBe(codeField()));
  expect(codeField().hasAttribute("aria-describedby")).toBe(false);
  expect(screen.queryByText(/Только для первого входа/)).toBeNull();

  await user.type(codeField(), "ABCD-1234");
  expect(screen.queryByRole("alert")).toBeNull();
  const login = shell.hold("wallet_login");
  await user.click(screen.getByRole("button", { name: "Подключиться" }));
  expect(screen.getByRole<HTMLButtonElement>("button", { name: "Подключение…" }).disabled).toBe(true);
  expect(codeField().disabled).toBe(true);
  await act(async () => login.resolve(view(2, signedIn)));
  expect(shell.calls("wallet_login").at(-1)?.args).toEqual({ accessCode: "ABCD-1234" });
});

test("a success after organisation mode empties the code and leaves the mode", async () => {
  const { shell, user, push } = await renderApp(signedOut);
  await enterOrganisationMode(shell, user);
  shell.reply("wallet_login", () => view(2, signedIn));
  await user.type(codeField(), "ABCD-1234{Enter}");
  // Signing out again shows the plain sign-in screen with an empty field.
  await act(async () => undefined);
  push(view(3, unlocked));
  expect(screen.getByRole("heading", { name: "Вход в сеть" })).toBeTruthy();
  expect(codeField().value).toBe("");
});

test("locking in organisation mode leaves the mode and empties the code", async () => {
  const { shell, user, push } = await renderApp(signedOut);
  await enterOrganisationMode(shell, user);
  await user.type(codeField(), "ABCD-1234");
  shell.reply("wallet_lock", () => view(2));
  await user.click(screen.getByRole("button", { name: "Заблокировать" }));
  await screen.findByRole("heading", { name: "Вход в кошелёк" });
  push(view(3, unlocked));
  expect(screen.getByRole("heading", { name: "Вход в сеть" })).toBeTruthy();
  expect(codeField().value).toBe("");
});

test("a sign-in that fails after the wallet was locked shows nothing", async () => {
  const { shell, user, push } = await renderApp(signedOut);
  const login = shell.hold("wallet_login");
  await user.click(screen.getByRole("button", { name: "Войти" }));
  push(view(2));
  await act(async () => login.reject({ code: "LOCKED" }));
  expect(screen.getByRole("heading", { name: "Вход в кошелёк" })).toBeTruthy();
  expect(screen.queryByRole("alert")).toBeNull();
});

test("Enter in the field signs in only while nothing runs", async () => {
  const { shell, user } = await renderApp(signedOut);
  const login = shell.hold("wallet_login");
  await user.type(codeField(), "ABCD{Enter}");
  expect(shell.calls("wallet_login")).toHaveLength(1);
  expect(screen.getByRole("button", { name: "Подключение…" })).toBeTruthy();
  await user.type(codeField(), "{Enter}");
  expect(shell.calls("wallet_login")).toHaveLength(1);
  await act(async () => login.resolve(view(2, signedIn)));
});
