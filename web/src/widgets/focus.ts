/** Whether the focused element can no longer hold focus: none, the body, or a control that has
 *  just been disabled (the engine drops it to the body at its next style update). */
export function focusLost(): boolean {
  const active = document.activeElement as (HTMLElement & { disabled?: boolean }) | null;
  return active === null || active === document.body || active.disabled === true;
}
