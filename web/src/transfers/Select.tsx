import { useEffect, useId, useRef, useState } from "react";
import type { KeyboardEvent } from "react";
import { Icon } from "../widgets/Icon";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectProps {
  id: string;
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  disabled?: boolean;
  ariaLabel?: string;
  className?: string;
}

/** A combobox button with its own list box, driven by the keyboard and the pointer. */
export function Select({
  id,
  value,
  options,
  onChange,
  disabled = false,
  ariaLabel,
  className = "",
}: SelectProps) {
  const instance = useId();
  const listId = `${instance}-list`;
  const optionId = (index: number) => `${instance}-opt-${index}`;
  const rootRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);

  const selectedIndex = options.findIndex((option) => option.value === value);
  const shown = options[selectedIndex >= 0 ? selectedIndex : 0];

  const openList = () => {
    if (disabled || options.length === 0) return;
    setHighlight(Math.max(selectedIndex, 0));
    setOpen(true);
  };

  const choose = (index: number) => {
    setOpen(false);
    const chosen = options[index];
    if (chosen && chosen.value !== value) onChange(chosen.value);
  };

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  useEffect(() => {
    if (!open) return;
    // Caught before anything else sees it, so the dialog around stays open.
    const onEscape = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      setOpen(false);
      buttonRef.current?.focus();
    };
    const onPointerDown = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener("keydown", onEscape, true);
    document.addEventListener("pointerdown", onPointerDown);
    return () => {
      window.removeEventListener("keydown", onEscape, true);
      document.removeEventListener("pointerdown", onPointerDown);
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    document.getElementById(`${instance}-opt-${highlight}`)?.scrollIntoView?.({ block: "nearest" });
  }, [open, highlight, instance]);

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const last = options.length - 1;
    let acted = true;
    switch (event.key) {
      case "ArrowDown":
        if (open) setHighlight((index) => Math.min(index + 1, last));
        else openList();
        break;
      case "ArrowUp":
        if (open) setHighlight((index) => Math.max(index - 1, 0));
        else openList();
        break;
      case "Home":
      case "End":
        if (open) setHighlight(event.key === "Home" ? 0 : last);
        else acted = false;
        break;
      case "Enter":
      case " ":
        if (open) choose(highlight);
        else openList();
        break;
      case "Tab":
        setOpen(false);
        acted = false;
        break;
      default:
        acted = false;
    }
    if (acted) event.preventDefault();
  };

  return (
    <div
      ref={rootRef}
      className={`ll-select ${className}`.trim()}
      data-open={open ? "true" : "false"}
      onBlur={(event) => {
        if (!rootRef.current?.contains(event.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <button
        ref={buttonRef}
        id={id}
        type="button"
        className="ll-select-trigger"
        role="combobox"
        aria-label={ariaLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open ? optionId(highlight) : undefined}
        disabled={disabled}
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={onKeyDown}
        // The space key would click the button again on its release.
        onKeyUp={(event) => event.key === " " && event.preventDefault()}
      >
        <span className="ll-select-value">{shown?.label ?? ""}</span>
        <Icon name="chevronDown" className="ll-select-arrow" />
      </button>
      {open && (
        <ul className="ll-select-menu" role="listbox" id={listId} aria-label={ariaLabel}>
          {options.map((option, index) => {
            const selected = option.value === value;
            return (
              <li
                key={option.value}
                id={optionId(index)}
                role="option"
                className="ll-select-option"
                aria-selected={selected}
                data-active={index === highlight ? "true" : undefined}
                onMouseEnter={() => setHighlight(index)}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => {
                  choose(index);
                  buttonRef.current?.focus();
                }}
              >
                <span className="ll-select-option-label">{option.label}</span>
                {selected && <Icon name="check" className="ll-select-check" />}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
