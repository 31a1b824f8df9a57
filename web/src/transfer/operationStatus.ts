export type TransferKind = "native" | "private";

const ACTIVE_STATUSES = new Set(["saved", "queued", "submitted", "unknown"]);

/** True for the statuses a transfer can still leave; "confirmed" and "failed" are final. */
export function isActiveStatus(status: string): boolean {
  return ACTIVE_STATUSES.has(status);
}

/** Two transfers compete for one account exactly when their keys are equal. */
export function accountKey(kind: string, groupId?: string | null): string {
  return kind === "native" ? "native" : `private:${groupId ?? ""}`;
}
