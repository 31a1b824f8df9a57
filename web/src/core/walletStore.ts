import { invoke, listen, type Unlisten } from "./bridge";
import type { AppView, DraftView, PreparedView, TransferInput } from "./types";

/** The page's one store of the newest wallet view, with one method per wallet command. */
export class WalletStore {
  private current: AppView | null = null;
  private actionEpoch = 0;
  private readonly listeners = new Set<() => void>();
  private early: Promise<Unlisten> | null = null;

  /** Raised by every access action and by every accepted lock or sign-out; never lowered. */
  get epoch(): number {
    return this.actionEpoch;
  }

  getSnapshot = (): AppView | null => this.current;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Starts connecting ahead of the page's first render; the next `connect` takes it over,
   *  rejection included. Resolves once this attempt has settled, either way. */
  connectEarly(): Promise<void> {
    this.early ??= this.open();
    return this.early.then(
      () => undefined,
      () => undefined,
    );
  }

  /** Listens to "wallet-state" before reading the state, so no event in between is lost. */
  connect(): Promise<Unlisten> {
    const early = this.early;
    this.early = null;
    return early ?? this.open();
  }

  private async open(): Promise<Unlisten> {
    const unlisten = await listen<AppView>("wallet-state", (record) => this.accept(record.payload));
    try {
      this.accept(await invoke<AppView>("wallet_state", {}));
    } catch (error) {
      await unlisten();
      throw error;
    }
    return unlisten;
  }

  create(password: string): Promise<AppView> {
    return this.access("wallet_create", { password });
  }

  import(password: string): Promise<AppView> {
    return this.access("wallet_import", { password });
  }

  export(): Promise<AppView> {
    return this.command("wallet_export", {});
  }

  unlock(password: string): Promise<AppView> {
    return this.access("wallet_unlock", { password });
  }

  lock(): Promise<AppView> {
    return this.access("wallet_lock", {});
  }

  /** Without a code the argument object has no "accessCode" key at all. */
  login(accessCode?: string): Promise<AppView> {
    return this.access("wallet_login", accessCode === undefined ? {} : { accessCode });
  }

  refresh(): Promise<AppView> {
    return this.command("wallet_refresh", {});
  }

  activity(): Promise<unknown> {
    return invoke("wallet_activity", {});
  }

  copyAddress(): Promise<unknown> {
    return invoke("wallet_copy_address", {});
  }

  openExplorer(operationId: string): Promise<unknown> {
    return invoke("wallet_open_explorer", { operationId });
  }

  /** Rejects with {"code": "STALE_ACTION"} when a lock, sign-out or access action overtook it. */
  async prepare(input: TransferInput): Promise<DraftView> {
    const epoch = this.actionEpoch;
    const answer = await invoke<PreparedView>("wallet_prepare", { input });
    const view = this.accept(answer.state);
    if (this.actionEpoch !== epoch || !view.wallet.authenticated || view.wallet.locked) {
      throw { code: "STALE_ACTION" };
    }
    return answer.draft;
  }

  cancelDraft(draftId: string): Promise<AppView> {
    return this.command("wallet_cancel_draft", { draftId });
  }

  confirm(draftId: string): Promise<AppView> {
    return this.command("wallet_confirm", { draftId });
  }

  private access(cmd: string, args: object): Promise<AppView> {
    this.actionEpoch += 1;
    return this.command(cmd, args);
  }

  private async command(cmd: string, args: object): Promise<AppView> {
    return this.accept(await invoke<AppView>(cmd, args));
  }

  /** Takes the offered view when it is the first or newer; returns the view now held. A newer
   *  view that differs only in its revision, as the host's tick sends every second, is kept
   *  without telling the subscribers: nothing on screen would change. */
  private accept(offered: AppView): AppView {
    const held = this.current;
    if (held !== null && !(offered.revision > held.revision)) return held;
    if (held !== null && sameApartFromRevision(held, offered)) {
      this.current = offered;
      return offered;
    }
    if (
      held !== null &&
      ((!held.wallet.locked && offered.wallet.locked) ||
        (held.wallet.authenticated && !offered.wallet.authenticated))
    ) {
      this.actionEpoch += 1;
    }
    this.current = offered;
    for (const listener of [...this.listeners]) listener();
    return offered;
  }
}

function sameApartFromRevision(a: AppView, b: AppView): boolean {
  return (
    a.lastSyncAt === b.lastSyncAt && a.syncError === b.syncError && sameJson(a.wallet, b.wallet)
  );
}

/** Deep equality of two values parsed from JSON. */
function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  const recordA = a as Record<string, unknown>;
  const recordB = b as Record<string, unknown>;
  return keysA.every((key) => Object.hasOwn(recordB, key) && sameJson(recordA[key], recordB[key]));
}
