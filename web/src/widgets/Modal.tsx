import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { dialogOpen, focusLost, focusableIn } from "./focus";
import { Icon } from "./Icon";

export interface ModalProps {
  title: string;
  subtitle?: string;
  onClose: () => void;
  returnFocusTo?: HTMLElement | null;
  disableClose?: boolean;
  children?: ReactNode;
}

/** The frame of every dialog: keeps Tab inside the card, closes on Escape and on a press that
 *  both starts and ends on the backdrop, and hands focus back when it goes away, unless another
 *  dialog took its place. */
export function Modal({
  title,
  subtitle,
  onClose,
  returnFocusTo,
  disableClose = false,
  children,
}: ModalProps) {
  const titleId = useId();
  const cardRef = useRef<HTMLDivElement>(null);
  const titleRef = useRef<HTMLHeadingElement>(null);
  const pressedOnBackdrop = useRef(false);
  // Read by the window listener and the unmount step, which outlive the render that set them.
  const latest = useRef({ onClose, disableClose, returnFocusTo });
  useLayoutEffect(() => {
    latest.current = { onClose, disableClose, returnFocusTo };
    // A control disabled under the user's focus while an action runs would drop it to the body.
    if (cardRef.current?.contains(document.activeElement) && focusLost()) {
      titleRef.current?.focus({ preventScroll: true });
    }
  });

  useEffect(() => {
    const initial = cardRef.current?.querySelector<HTMLElement & { disabled?: boolean }>(
      "[data-initial-focus]",
    );
    // A field disabled while an action runs cannot take focus, which would stay on the body.
    (initial && !initial.disabled ? initial : titleRef.current)?.focus();
  }, [title]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        if (latest.current.disableClose) return;
        event.preventDefault();
        latest.current.onClose();
        return;
      }
      if (event.key !== "Tab" || !cardRef.current) return;
      const items = focusableIn(cardRef.current);
      if (items.length === 0) return;
      event.preventDefault();
      const at = items.indexOf(document.activeElement as HTMLElement);
      const next =
        at < 0
          ? event.shiftKey
            ? items.length - 1
            : 0
          : (at + (event.shiftKey ? -1 : 1) + items.length) % items.length;
      items[next].focus();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  useEffect(
    () => () => {
      // A dialog that gives way to another, as the send form to its receipt, leaves the focus
      // to it: the page behind never takes it in between.
      if (dialogOpen()) return;
      const target = latest.current.returnFocusTo;
      if (target && target.isConnected && !(target as HTMLButtonElement).disabled) target.focus();
      // The screen may have changed under the dialog; an access screen's heading has no id.
      if (!target || document.activeElement !== target) {
        (document.getElementById("overview-title") ?? document.querySelector("h1"))?.focus();
      }
    },
    [],
  );

  return createPortal(
    <div
      className="modal-backdrop"
      onPointerDown={(event) => {
        pressedOnBackdrop.current = event.target === event.currentTarget;
      }}
      onPointerUp={(event) => {
        const closes = pressedOnBackdrop.current && event.target === event.currentTarget;
        pressedOnBackdrop.current = false;
        if (closes && !latest.current.disableClose) latest.current.onClose();
      }}
    >
      <div
        ref={cardRef}
        className="modal-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <div className="modal-header">
          <div className="modal-header-titles">
            <h2 ref={titleRef} id={titleId} className="modal-title" tabIndex={-1}>
              {title}
            </h2>
            {subtitle !== undefined && <p className="modal-subtitle">{subtitle}</p>}
          </div>
          <button
            type="button"
            className="btn-icon"
            aria-label="Закрыть окно"
            disabled={disableClose}
            onClick={onClose}
          >
            <Icon name="close" />
          </button>
        </div>
        <div className="modal-body">{children}</div>
      </div>
    </div>,
    document.body,
  );
}
