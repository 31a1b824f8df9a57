import type { UserEvent } from "@testing-library/user-event";
import type { AppView, DraftView, Group, OperationView, OperationZ, Snapshot } from "../core/types";
import { WalletStore } from "../core/walletStore";
import { FakeShell } from "./fakeShell";
import { signedIn, view } from "./views";

export const RECIPIENT = "0x" + "ab".repeat(20);
export const OTHER = "0x" + "cd".repeat(20);

export const GROUPS: Group[] = [
  { id: "g1", name: "Казна", forwarder: "0x1", token: "0x2", store: "0x3", symbol: "QLP", decimals: 18 },
  { id: "g2", name: "Склад", forwarder: "0x4", token: "0x5", store: "0x6", symbol: "QLS", decimals: 18 },
];

/** A signed-in wallet outside the private-token mode, with a profile and balances. */
export function portfolioWallet(wallet: Partial<Snapshot> = {}): Partial<Snapshot> {
  const base = view(0).wallet;
  return {
    ...signedIn,
    profile: {
      network: base.network,
      wallet: { address: base.address!, organizationId: "org-1", label: "Офис" },
      groups: GROUPS,
    },
    balances: {
      native: { balance: "2500000000000000000" },
      private: [
        { groupId: "g1", balance: "1000000000000000000" },
        { groupId: "g2", balance: "0" },
      ],
    },
    zarvo: { enabled: false, ready: false, balance: null, operations: [], legacyPending: false },
    ...wallet,
  };
}

export function draft(fields: Partial<DraftView> = {}): DraftView {
  return {
    draftId: "d-1",
    kind: "native",
    groupId: null,
    groupName: null,
    asset: "QLN",
    recipient: RECIPIENT,
    amount: "1.5",
    amountBaseUnits: "1500000000000000000",
    expiresAt: Date.now() + 60_000,
    ...fields,
  };
}

export function operation(
  fields: Partial<OperationView> = {},
  transfer: Partial<DraftView> = {},
): OperationView {
  return {
    operationId: "op-1",
    transfer: draft(transfer),
    status: "saved",
    transactionHash: null,
    paladinTransactionId: null,
    failureCode: null,
    ...fields,
  };
}

export function zarvoOperation(fields: Partial<OperationZ> = {}): OperationZ {
  return {
    operationId: "z-1",
    status: "confirmed",
    direction: "outgoing",
    from: "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
    recipient: RECIPIENT,
    amount: "12345",
    createdAt: "2024-03-05T10:07:00Z",
    updatedAt: "2024-03-05T10:07:00Z",
    transactionHash: null,
    failureCode: null,
    ...fields,
  };
}

/** A fake shell and a store connected to it, fed with views of rising revisions. */
export class Host {
  readonly shell = new FakeShell().install();
  readonly store = new WalletStore();
  private revision = 0;

  /** The next view, with a revision above every earlier one. */
  next(wallet: Partial<Snapshot> = {}, extra: Partial<AppView> = {}): AppView {
    this.revision += 1;
    return { ...view(this.revision, wallet), ...extra };
  }

  async connect(wallet: Partial<Snapshot>, extra: Partial<AppView> = {}): Promise<this> {
    const first = this.next(wallet, extra);
    this.shell.reply("wallet_state", () => first);
    await this.store.connect();
    return this;
  }

  /** Delivers a newer view through the "wallet-state" event. */
  emit(wallet: Partial<Snapshot>, extra: Partial<AppView> = {}): AppView {
    const next = this.next(wallet, extra);
    this.shell.emit("wallet-state", next);
    return next;
  }
}

/** Puts text into a field in one input event, as a paste does: long addresses typed key by key
 *  make the tests slow. */
export async function fill(user: UserEvent, field: HTMLElement, text: string): Promise<void> {
  await user.click(field);
  await user.paste(text);
}
