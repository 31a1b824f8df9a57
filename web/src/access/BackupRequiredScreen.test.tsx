import { act, screen } from "@testing-library/react";
import { renderApp, resetPage } from "../testing/renderApp";
import { unlocked, view } from "../testing/views";

beforeEach(resetPage);

const needsBackup = view(1, { locked: false, backupRequired: true });

test("saving disables the screen, then the notice stays on the sign-in screen", async () => {
  const { shell, user, push } = await renderApp(needsBackup);
  expect(
    screen.getByText(
      "Сохраните зашифрованный файл кошелька отдельно от компьютера. Он понадобится вместе с паролем для восстановления доступа.",
    ),
  ).toBeTruthy();
  const save = shell.hold("wallet_export");
  await user.click(screen.getByRole("button", { name: "Сохранить файл" }));
  expect(shell.calls("wallet_export")[0].args).toEqual({});
  expect(screen.getByRole<HTMLButtonElement>("button", { name: "Сохранение…" }).disabled).toBe(true);
  expect(screen.getByRole<HTMLButtonElement>("button", { name: "Заблокировать" }).disabled).toBe(true);

  await act(async () => save.resolve(view(2, unlocked)));
  push(view(3, unlocked));
  expect(screen.getByRole("heading", { name: "Вход в сеть" })).toBeTruthy();
  expect(screen.getByRole("status").textContent).toBe("Резервная копия успешно сохранена на диск.");
});

test("a dismissed dialog gives a notice, other failures their text", async () => {
  const { shell, user } = await renderApp(needsBackup);
  const cases: [unknown, string, string][] = [
    [{ code: "DIALOG_CANCELLED" }, "status", "Сохранение резервной копии отменено."],
    [{ code: "BACKUP_INSIDE_WALLET" }, "alert", "Выберите папку вне папки данных Zarvo."],
    ["Command wallet_export not allowed by ACL", "alert", "Не удалось выполнить действие. Данные кошелька сохранены; попробуйте снова."],
  ];
  for (const [rejection, role, text] of cases) {
    shell.reply("wallet_export", () => {
      throw rejection;
    });
    await user.click(screen.getByRole("button", { name: "Сохранить файл" }));
    expect((await screen.findByRole(role)).textContent).toBe(text);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Сохранить файл" }).disabled).toBe(false);
  }
});

test("the lock button locks the wallet", async () => {
  const { shell, user } = await renderApp(needsBackup);
  shell.reply("wallet_lock", () => view(2, { backupRequired: true }));
  await user.click(screen.getByRole("button", { name: "Заблокировать" }));
  expect(await screen.findByRole("heading", { name: "Вход в кошелёк" })).toBeTruthy();
});
