import type { Theme, ZarvoView } from "../core/types";

export interface ZarvoWorkspaceProps {
  state: ZarvoView;
  address: string | null;
  syncError: string | null;
  lastSyncAt: number | null;
  blocked: boolean;
  busy: boolean;
  theme: Theme;
  onTheme: () => void;
  onRefresh: () => void;
  onLock: () => void;
}

// Stand-in until the private-token workspace lands; the root already chooses it.
export function ZarvoWorkspace(_props: ZarvoWorkspaceProps) {
  return null;
}
