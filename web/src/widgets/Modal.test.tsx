import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { Modal } from "./Modal";

function Opener({ disableClose = false, withOverview = false }) {
  const [open, setOpen] = useState(false);
  const [opener, setOpener] = useState<HTMLElement | null>(null);
  const [openerDisabled, setOpenerDisabled] = useState(false);
  return (
    <>
      {withOverview && (
        <h1 id="overview-title" tabIndex={-1}>
          Обзор
        </h1>
      )}
      <button
        disabled={openerDisabled}
        onClick={(event) => {
          setOpener(event.currentTarget);
          setOpen(true);
        }}
      >
        Открыть
      </button>
      {open && (
        <Modal
          title="Окно"
          subtitle="Подзаголовок"
          onClose={() => setOpen(false)}
          returnFocusTo={opener}
          disableClose={disableClose}
        >
          <button onClick={() => setOpenerDisabled(true)}>Первая</button>
          <button disabled>Выключена</button>
          <input aria-label="Поле" />
          <span tabIndex={-1}>Вне обхода</span>
          <span tabIndex={0}>Последний</span>
        </Modal>
      )}
    </>
  );
}

async function openDialog(props: Parameters<typeof Opener>[0] = {}) {
  const user = userEvent.setup();
  render(<Opener {...props} />);
  await user.click(screen.getByRole("button", { name: "Открыть" }));
  return user;
}

test("the dialog is labelled by its title, which takes the focus", async () => {
  await openDialog();
  const dialog = screen.getByRole("dialog", { name: "Окно" });
  expect(dialog.getAttribute("aria-modal")).toBe("true");
  expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Окно", level: 2 }));
  expect(screen.getByText("Подзаголовок").isConnected).toBe(true);
});

test("the first element marked for initial focus takes it instead", async () => {
  render(
    <Modal title="Окно" onClose={() => undefined}>
      <input aria-label="Первое" />
      <input aria-label="Второе" data-initial-focus />
    </Modal>,
  );
  expect(document.activeElement).toBe(screen.getByLabelText("Второе"));
});

test("Tab cycles through the card's focusable elements both ways", async () => {
  const user = await openDialog();
  const close = screen.getByRole("button", { name: "Закрыть окно" });
  const first = screen.getByRole("button", { name: "Первая" });
  const field = screen.getByLabelText("Поле");
  const last = screen.getByText("Последний");
  await user.tab();
  expect(document.activeElement).toBe(close);
  await user.tab();
  expect(document.activeElement).toBe(first);
  await user.tab();
  expect(document.activeElement).toBe(field);
  await user.tab();
  expect(document.activeElement).toBe(last);
  await user.tab();
  expect(document.activeElement).toBe(close);
  await user.tab({ shift: true });
  expect(document.activeElement).toBe(last);
});

test("Shift+Tab from outside the list goes to the last element", async () => {
  const user = await openDialog();
  expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Окно" }));
  await user.tab({ shift: true });
  expect(document.activeElement).toBe(screen.getByText("Последний"));
});

test("Escape closes and returns the focus to the opener", async () => {
  const user = await openDialog();
  await user.keyboard("{Escape}");
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(document.activeElement).toBe(screen.getByRole("button", { name: "Открыть" }));
});

test("a backdrop press closes only when it starts and ends on the backdrop", async () => {
  const user = await openDialog();
  const dialog = screen.getByRole("dialog");
  const backdrop = dialog.parentElement!;
  await user.pointer([{ keys: "[MouseLeft>]", target: dialog }, { keys: "[/MouseLeft]", target: backdrop }]);
  expect(screen.getByRole("dialog").isConnected).toBe(true);
  await user.pointer([{ keys: "[MouseLeft>]", target: backdrop }, { keys: "[/MouseLeft]", target: dialog }]);
  expect(screen.getByRole("dialog").isConnected).toBe(true);
  await user.click(screen.getByText("Последний"));
  expect(screen.getByRole("dialog").isConnected).toBe(true);
  await user.click(backdrop);
  expect(screen.queryByRole("dialog")).toBeNull();
});

test("disableClose ignores Escape and the backdrop, disables the close button and keeps Tab inside", async () => {
  const user = await openDialog({ disableClose: true });
  const dialog = screen.getByRole("dialog");
  await user.keyboard("{Escape}");
  await user.click(dialog.parentElement!);
  expect(screen.getByRole("dialog").isConnected).toBe(true);
  expect(screen.getByRole<HTMLButtonElement>("button", { name: "Закрыть окно" }).disabled).toBe(true);
  await user.tab();
  expect(document.activeElement).toBe(screen.getByRole("button", { name: "Первая" }));
  await user.tab({ shift: true });
  expect(document.activeElement).toBe(screen.getByText("Последний"));
});

test("closing after the opener was disabled puts the focus on the section heading", async () => {
  const user = await openDialog({ withOverview: true });
  await user.click(screen.getByRole("button", { name: "Первая" }));
  await user.click(screen.getByRole("button", { name: "Закрыть окно" }));
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Обзор" }));
});

test("a title change moves the focus to the title again", async () => {
  const { rerender } = render(
    <Modal title="Шаг 1" onClose={() => undefined}>
      <button>Далее</button>
    </Modal>,
  );
  screen.getByRole("button", { name: "Далее" }).focus();
  rerender(
    <Modal title="Шаг 2" onClose={() => undefined}>
      <button>Далее</button>
    </Modal>,
  );
  expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Шаг 2" }));
});

test("a button disabled by its own work hands focus to the dialog's title, not to the page", async () => {
  function Working() {
    const [working, setWorking] = useState(false);
    return (
      <Modal title="Окно" onClose={() => {}}>
        <button disabled={working} onClick={() => setWorking(true)}>
          Далее
        </button>
      </Modal>
    );
  }
  const user = userEvent.setup();
  render(<Working />);
  await user.click(screen.getByRole("button", { name: "Далее" }));
  expect(screen.getByRole<HTMLButtonElement>("button", { name: "Далее" }).disabled).toBe(true);
  expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Окно" }));
});
