import { useEffect, useLayoutEffect, useRef } from "react";
import { dialogOpen, focusLost } from "../widgets/focus";

/** Moves focus to the screen's first-level heading when the screen changes, so assistive
 *  technology announces the new screen, unless the new screen or a dialog already placed focus;
 *  and when a control outside a dialog is disabled under the user's focus while an action runs.
 *  Dialogs keep their own focus rules. */
export function useScreenFocus(screen: string | null, busyAction: string | null): void {
  const shown = useRef<string | null>(null);

  // After the children's effects, so a screen's own initial focus and a dialog's win.
  useEffect(() => {
    if (screen === null || screen === shown.current) return;
    shown.current = screen;
    if (focusLost() && !dialogOpen()) document.querySelector<HTMLElement>("h1")?.focus();
  }, [screen]);

  // Before the engine moves focus off the control that has just been disabled; the page stays
  // where the user scrolled it.
  useLayoutEffect(() => {
    if (busyAction === null || !focusLost() || dialogOpen()) return;
    document.querySelector<HTMLElement>("h1")?.focus({ preventScroll: true });
  }, [busyAction]);
}
