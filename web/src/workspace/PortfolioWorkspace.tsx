import type { ReactNode } from "react";
import type { BusyAction } from "../app/busy";
import type { Snapshot, StatusBanner, Theme } from "../core/types";
import type { Transfers } from "../transfers/useTransfers";

export interface PortfolioWorkspaceProps {
  snap: Snapshot;
  syncError: string | null;
  lastSyncAt: number | null;
  busyAction: BusyAction;
  statusBanner: StatusBanner | null;
  onDismissStatus: () => void;
  theme: Theme;
  onTheme: () => void;
  onRefresh: () => void;
  onLock: () => void;
  onReceive: (trigger: HTMLElement) => void;
  receiveDialog: ReactNode;
  transfers: Transfers;
}

// Stand-in until the workspace lands; the root already chooses it.
export function PortfolioWorkspace(_props: PortfolioWorkspaceProps) {
  return null;
}
