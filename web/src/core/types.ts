// The host's JSON records as the page reads them.

export type LocalStatus = "saved" | "queued" | "submitted" | "unknown" | "confirmed" | "failed";

export interface Network {
  chainId: string;
  name: string;
  nativeSymbol: string;
  nativeDecimals: number;
}

export interface Group {
  id: string;
  name: string;
  forwarder: string;
  token: string;
  store: string;
  symbol: string;
  decimals: number;
}

export interface Profile {
  network: Network;
  wallet: { address: string; organizationId: string; label: string };
  groups: Group[];
}

export interface Balances {
  native: { balance: string };
  private: { groupId: string; balance: string }[];
}

export interface DraftView {
  draftId: string;
  kind: "native" | "private";
  groupId: string | null;
  groupName: string | null;
  asset: string;
  recipient: string;
  amount: string;
  amountBaseUnits: string;
  expiresAt: number;
}

export interface OperationView {
  operationId: string;
  transfer: DraftView;
  status: LocalStatus;
  transactionHash: string | null;
  paladinTransactionId: string | null;
  failureCode: string | null;
}

export interface OperationZ {
  operationId: string;
  status: LocalStatus;
  direction: "outgoing" | "incoming";
  from: string;
  recipient: string;
  amount: string;
  createdAt: string;
  updatedAt: string;
  transactionHash: string | null;
  failureCode: string | null;
}

export interface ZarvoView {
  enabled: boolean;
  ready: boolean;
  balance: string | null;
  operations: OperationZ[];
  legacyPending: boolean;
}

export interface Snapshot {
  hasWallet: boolean;
  backupRequired: boolean;
  address: string | null;
  locked: boolean;
  authenticated: boolean;
  sessionExpiresAt: number | null;
  network: Network;
  profile: Profile | null;
  balances: Balances | null;
  operations: OperationView[];
  storageBlocked: boolean;
  zarvo?: ZarvoView | null;
}

export interface AppView {
  revision: number;
  wallet: Snapshot;
  lastSyncAt: number | null;
  syncError: string | null;
}

export interface PreparedView {
  state: AppView;
  draft: DraftView;
}

export interface TransferInput {
  kind: "native" | "private";
  groupId?: string;
  recipient: string;
  amount: string;
}

/** The one page-wide message. */
export interface StatusBanner {
  tone: "error" | "success" | "info";
  text: string;
}

export type Theme = "light" | "dark";

export type CopyStatus = "idle" | "copied" | "error";
