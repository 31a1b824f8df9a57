import type { RefObject } from "react";
import type { BusyAction, SetBusyAction } from "../app/busy";
import type { AppView, StatusBanner } from "../core/types";

export interface UseTransfersArgs {
  appState: AppView | null;
  busyAction: BusyAction;
  setBusyAction: SetBusyAction;
  setStatusBanner: (banner: StatusBanner | null) => void;
  dialogTriggerRef: RefObject<HTMLElement | null>;
}

// Stand-in until the transfer dialogs land; the root already calls it.
export function useTransfers(_args: UseTransfersArgs) {
  return null;
}

export type Transfers = ReturnType<typeof useTransfers>;
