import type { Dispatch, SetStateAction } from "react";

export type BusyAction = string | null;
export type SetBusyAction = Dispatch<SetStateAction<BusyAction>>;

/** Ends a flow's busy state only while it still holds the flow's own name: a lock may have
 *  taken over meanwhile, and its name must stay until the lock itself ends. */
export function releaseBusy(setBusyAction: SetBusyAction, name: string): void {
  setBusyAction((current) => (current === name ? null : current));
}
