import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ReactNode } from "react";
import { invoke, listen } from "../core/bridge";
import type { Unlisten } from "../core/bridge";
import { errorCode } from "../core/errorCode";
import { UpdateDialog } from "./UpdateDialog";
import type { UpdateCommand } from "./UpdateDialog";
import { UpdaterContext, productTitle } from "./updaterContext";
import type { UpdaterContextValue, UpdaterView } from "./updaterContext";
import { updaterErrorText } from "./updateText";
import { PAGE_VERSION } from "./version";

const FIRST_CHECK_MS = 10_000;
const CHECK_EVERY_MS = 4 * 60 * 60 * 1000;

/** Keeps the update state for the whole page, checks by itself and shows the update dialog. */
export function UpdaterProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<UpdaterView>({ status: "idle", currentVersion: PAGE_VERSION });
  const [dialogOpen, setDialogOpen] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  // Read synchronously, so two clicks before a re-render start one action.
  const runningNow = useRef(false);
  const opener = useRef<HTMLElement | null>(null);

  useEffect(() => {
    let alive = true;
    let eventArrived = false;
    let unlisten: Unlisten | null = null;
    listen<UpdaterView>("updater-state", (record) => {
      if (!alive) return;
      eventArrived = true;
      setState(record.payload);
    }).then(
      (stop) => {
        if (alive) unlisten = stop;
        else void stop();
      },
      () => undefined,
    );
    // The first read yields to any event that came before its answer.
    invoke<UpdaterView>("updater_state").then(
      (view) => alive && !eventArrived && setState(view),
      () => undefined,
    );
    const check = () => {
      if (runningNow.current) return;
      // Silent on failure: what the host reports still arrives through the event.
      invoke<UpdaterView>("updater_check").then(
        (view) => alive && setState(view),
        () => undefined,
      );
    };
    const first = setTimeout(check, FIRST_CHECK_MS);
    const every = setInterval(check, CHECK_EVERY_MS);
    return () => {
      alive = false;
      clearTimeout(first);
      clearInterval(every);
      void unlisten?.();
    };
  }, []);

  const open = useCallback((trigger: HTMLElement | null) => {
    opener.current = trigger;
    setActionError(null);
    setDialogOpen(true);
  }, []);

  const runAction = async (command: UpdateCommand) => {
    if (runningNow.current) return;
    runningNow.current = true;
    setRunning(true);
    setActionError(null);
    try {
      setState(await invoke<UpdaterView>(command));
    } catch (rejection) {
      setActionError(updaterErrorText(errorCode(rejection)));
    } finally {
      runningNow.current = false;
      setRunning(false);
    }
  };

  const context = useMemo<UpdaterContextValue>(() => ({ state, open }), [state, open]);
  return (
    <UpdaterContext value={context}>
      <div inert={dialogOpen}>{children}</div>
      {dialogOpen && (
        <UpdateDialog
          state={state}
          productTitle={productTitle(context)}
          actionError={actionError}
          running={running}
          returnFocusTo={opener.current}
          onClose={() => setDialogOpen(false)}
          onAction={(command) => void runAction(command)}
        />
      )}
    </UpdaterContext>
  );
}
