import { createContext, useContext } from "react";

/** The host's update state as the page reads it. */
export interface UpdaterView {
  status: "idle" | "checking" | "upToDate" | "available" | "downloading" | "installing" | "error";
  currentVersion: string;
  channel?: string | null;
  version?: string | null;
  notes?: string | null;
  downloaded?: number | null;
  total?: number | null;
  error?: string | null;
}

export interface UpdaterContextValue {
  state: UpdaterView;
  /** Opens the update dialog; focus returns to `trigger` when it closes. */
  open: (trigger: HTMLElement | null) => void;
}

export const UpdaterContext = createContext<UpdaterContextValue | null>(null);

export function useUpdaterContext(): UpdaterContextValue | null {
  return useContext(UpdaterContext);
}

export function productTitle(context: UpdaterContextValue | null): string {
  return context?.state.channel === "beta" ? "Zarvo Beta" : "Zarvo";
}
