import type { ReactNode } from "react";

// Stand-in until the update interface lands; the mount already wraps the page in it.
export function UpdaterProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
