/** Whether the focused element can no longer hold focus: none, the body, or a control that has
 *  just been disabled (the engine drops it to the body at its next style update). */
export function focusLost(): boolean {
  const active = document.activeElement as (HTMLElement & { disabled?: boolean }) | null;
  return active === null || active === document.body || active.disabled === true;
}

/** Whether a dialog is open: while one is, the page behind it never takes the focus. */
export function dialogOpen(): boolean {
  return document.querySelector("[role=dialog]") !== null;
}

const FOCUSABLE =
  "button:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex]";

/** The elements inside `root` that Tab stops at, in document order. */
export function focusableIn(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.getAttribute("tabindex") !== "-1",
  );
}

/** The first element Tab stops at after `element` and outside it, within the same main area;
 *  none when nothing follows. */
export function nextControlAfter(element: Element): HTMLElement | null {
  const area = element.closest("main") ?? document.body;
  return (
    focusableIn(area).find(
      (candidate) =>
        !element.contains(candidate) &&
        (element.compareDocumentPosition(candidate) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0,
    ) ?? null
  );
}
