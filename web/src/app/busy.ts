import type { Dispatch, SetStateAction } from "react";
import { errorBanner } from "../core/errorText";
import type { StatusBanner } from "../core/types";

export type BusyAction = string | null;
export type SetBusyAction = Dispatch<SetStateAction<BusyAction>>;

/** Ends a flow's busy state only while it still holds the flow's own name: a lock may have
 *  taken over meanwhile, and its name must stay until the lock itself ends. */
export function releaseBusy(setBusyAction: SetBusyAction, name: string): void {
  setBusyAction((current) => (current === name ? null : current));
}

export interface FlowState {
  setBusyAction: SetBusyAction;
  setStatusBanner: (banner: StatusBanner | null) => void;
}

/** Awaits the host call of a flow that already holds the busy name `name`; a failure becomes the
 *  banner (`failure` chooses it), and the name is released whatever the outcome. */
export async function awaitFlow(
  { setBusyAction, setStatusBanner }: FlowState,
  name: string,
  call: () => Promise<unknown>,
  failure: (rejection: unknown) => StatusBanner | null = errorBanner,
): Promise<void> {
  try {
    await call();
  } catch (rejection) {
    setStatusBanner(failure(rejection));
  } finally {
    releaseBusy(setBusyAction, name);
  }
}
