import { useState } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Select } from "./Select";

const OPTIONS = [
  { value: "a", label: "Первый" },
  { value: "b", label: "Второй" },
  { value: "c", label: "Третий" },
];

interface FieldProps {
  onChange?: (value: string) => void;
  disabled?: boolean;
}

function Field({ onChange = () => {}, disabled = false }: FieldProps) {
  const [value, setValue] = useState("b");
  return (
    <>
      <Select
        id="pick"
        value={value}
        options={OPTIONS}
        ariaLabel="Счёт"
        disabled={disabled}
        onChange={(next) => {
          onChange(next);
          setValue(next);
        }}
      />
      <button>После</button>
    </>
  );
}

const combobox = () => screen.getByRole("combobox", { name: "Счёт" });
const highlighted = () => document.getElementById(combobox().getAttribute("aria-activedescendant")!);

test("the keyboard opens the list on the selected option, moves, stops at the ends and chooses", async () => {
  const user = userEvent.setup();
  const onChange = vi.fn();
  render(<Field onChange={onChange} />);
  expect(combobox().textContent).toBe("Второй");
  expect(combobox().getAttribute("aria-expanded")).toBe("false");

  combobox().focus();
  await user.keyboard("{ArrowDown}");
  expect(combobox().getAttribute("aria-expanded")).toBe("true");
  expect(highlighted()?.textContent).toBe("Второй");
  expect(screen.getByRole("option", { name: "Второй" }).getAttribute("aria-selected")).toBe("true");

  await user.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}");
  expect(highlighted()?.textContent).toBe("Третий");
  await user.keyboard("{Home}");
  expect(highlighted()?.textContent).toBe("Первый");
  await user.keyboard("{ArrowUp}");
  expect(highlighted()?.textContent).toBe("Первый");
  await user.keyboard("{End}{Enter}");
  expect(screen.queryByRole("listbox")).toBeNull();
  expect(onChange).toHaveBeenCalledExactlyOnceWith("c");
  expect(combobox().textContent).toBe("Третий");

  // Space opens; choosing the selected value again calls nothing.
  await user.keyboard(" ");
  expect(screen.getByRole("listbox")).toBeTruthy();
  await user.keyboard(" ");
  expect(screen.queryByRole("listbox")).toBeNull();
  expect(onChange).toHaveBeenCalledTimes(1);
});

test("the pointer highlights and chooses without taking focus from the button", async () => {
  const user = userEvent.setup();
  const onChange = vi.fn();
  render(<Field onChange={onChange} />);
  await user.click(combobox());
  await user.hover(screen.getByRole("option", { name: "Первый" }));
  expect(highlighted()?.textContent).toBe("Первый");
  await user.click(screen.getByRole("option", { name: "Первый" }));
  expect(onChange).toHaveBeenCalledExactlyOnceWith("a");
  expect(document.activeElement).toBe(combobox());
});

test("Tab, a press outside and Escape close the list", async () => {
  const user = userEvent.setup();
  render(<Field />);
  await user.click(combobox());
  await user.keyboard("{Tab}");
  expect(screen.queryByRole("listbox")).toBeNull();
  expect(document.activeElement).toBe(screen.getByRole("button", { name: "После" }));

  await user.click(combobox());
  await user.click(document.body);
  expect(screen.queryByRole("listbox")).toBeNull();

  await user.click(combobox());
  const outer = vi.fn();
  window.addEventListener("keydown", outer);
  await user.keyboard("{Escape}");
  window.removeEventListener("keydown", outer);
  expect(screen.queryByRole("listbox")).toBeNull();
  expect(outer).not.toHaveBeenCalled();
  expect(document.activeElement).toBe(combobox());
});

test("a disabled select does not open, and disabling an open one closes it", async () => {
  const user = userEvent.setup();
  const { rerender } = render(<Field />);
  await user.click(combobox());
  expect(screen.getByRole("listbox")).toBeTruthy();
  rerender(<Field disabled />);
  expect(screen.queryByRole("listbox")).toBeNull();
  await user.click(combobox());
  expect(screen.queryByRole("listbox")).toBeNull();
});

test("the combobox names the list it controls only while that list exists", async () => {
  const user = userEvent.setup();
  render(<Field />);
  const controlled = () => {
    const id = combobox().getAttribute("aria-controls");
    return id === null ? null : document.getElementById(id);
  };
  expect(combobox().hasAttribute("aria-controls")).toBe(false);
  await user.click(combobox());
  expect(controlled()).toBe(screen.getByRole("listbox", { name: "Счёт" }));
  await user.keyboard("{Escape}");
  expect(combobox().hasAttribute("aria-controls")).toBe(false);
});
