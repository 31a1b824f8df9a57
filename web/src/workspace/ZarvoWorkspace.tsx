import { useEffect, useRef, useState } from "react";
import type { FormEvent, ReactNode } from "react";
import { errorCode } from "../core/errorCode";
import { useWalletStore } from "../core/storeContext";
import type { CopyStatus, DraftView, StatusBanner, Theme, ZarvoView } from "../core/types";
import { isActiveStatus } from "../transfers/operationStatus";
import { LiveRegion } from "../widgets/LiveRegion";
import { MarketPlaceholder } from "../widgets/MarketPlaceholder";
import { ZarvoBalanceHero } from "../zarvo/ZarvoBalanceHero";
import type { DirectionFilter } from "../zarvo/ZarvoHistory";
import { ZarvoHistory } from "../zarvo/ZarvoHistory";
import { ZarvoReceiptDialog } from "../zarvo/ZarvoReceiptDialog";
import { ZarvoSendDialog } from "../zarvo/ZarvoSendDialog";
import { zarvoError, zarvoErrorText, type ZarvoError } from "../zarvo/zarvoErrorText";
import { ReceiveDialog } from "./ReceiveDialog";
import { StatusBannerAlert } from "./StatusBannerAlert";
import type { Section } from "./WorkspaceShell";
import { WorkspaceShell } from "./WorkspaceShell";

export interface ZarvoWorkspaceProps {
  state: ZarvoView;
  address: string | null;
  syncError: string | null;
  lastSyncAt: number | null;
  blocked: boolean;
  busy: boolean;
  statusBanner: StatusBanner | null;
  onDismissStatus: () => void;
  theme: Theme;
  onTheme: () => void;
  onRefresh: () => void;
  onLock: () => void;
}

type Dialog = "send" | "receive" | "receipt";

/** Digits with up to four decimals, after the first comma has become a point. */
const AMOUNT = /^\d+(\.\d{1,4})?$/;
const COPIED_MS = 2200;
const COPY_FAILED_MS = 2500;

/** The single-asset private-token workspace: balance, history, send, receive and receipts. */
export function ZarvoWorkspace({
  state,
  address,
  syncError,
  lastSyncAt,
  blocked,
  busy,
  statusBanner,
  onDismissStatus,
  theme,
  onTheme,
  onRefresh,
  onLock,
}: ZarvoWorkspaceProps) {
  const store = useWalletStore();
  const [section, setSection] = useState<Section>("portfolio");
  const [hideBalance, setHideBalance] = useState(false);
  const [filter, setFilter] = useState<DirectionFilter>("all");
  const [search, setSearch] = useState("");
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [draft, setDraft] = useState<DraftView | null>(null);
  const [recipient, setRecipient] = useState("");
  const [amount, setAmount] = useState("");
  const [error, setError] = useState<ZarvoError | null>(null);
  const [working, setWorking] = useState(false);
  // Tested and set before the first await: a second click that comes before the re-render of
  // the disabled buttons must not start a second action.
  const guard = useRef(false);
  const [copyStatus, setCopyStatus] = useState<CopyStatus>("idle");
  const copyTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const [receiptId, setReceiptId] = useState<string | null>(null);
  const trigger = useRef<HTMLElement | null>(null);

  useEffect(() => () => clearTimeout(copyTimer.current), []);

  const operations = state.operations ?? [];
  const pendingCount = operations.filter((op) => isActiveStatus(op.status)).length;
  const canSend =
    !blocked && state.ready && state.balance != null && !state.legacyPending && pendingCount === 0;

  const run = async (action: () => Promise<unknown>) => {
    if (guard.current) return;
    guard.current = true;
    setWorking(true);
    setError(null);
    try {
      await action();
    } catch (rejection) {
      setError(zarvoError(rejection));
    } finally {
      guard.current = false;
      setWorking(false);
    }
  };

  const openDialog = (kind: Dialog, element: HTMLElement) => {
    trigger.current = element;
    clearTimeout(copyTimer.current);
    setError(null);
    setCopyStatus("idle");
    setDraft(null);
    if (kind === "send") {
      setRecipient("");
      setAmount("");
    }
    setDialog(kind);
  };

  const closeDialog = () => {
    if (guard.current) return;
    clearTimeout(copyTimer.current);
    if (dialog === "send" && draft) {
      const open = draft;
      void run(async () => {
        try {
          await store.cancelDraft(open.draftId);
        } catch {
          // The dialog closes either way; a failed withdrawal leaves nothing to show.
        } finally {
          setDraft(null);
          setDialog(null);
        }
      });
      return;
    }
    setDialog(null);
  };

  const onPrepare = (event: FormEvent) => {
    event.preventDefault();
    if (guard.current) return;
    const typed = amount.trim().replace(",", ".");
    if (!AMOUNT.test(typed) || !/[1-9]/.test(typed)) {
      setError(zarvoError("INVALID_AMOUNT"));
      return;
    }
    void run(async () => {
      const input = { kind: "private", recipient: recipient.trim(), amount: typed } as const;
      setDraft(await store.prepare(input));
    });
  };

  const onEditDraft = () => {
    if (guard.current || !draft) return;
    const open = draft;
    void run(async () => {
      try {
        await store.cancelDraft(open.draftId);
      } finally {
        setDraft(null);
      }
    });
  };

  const onConfirm = () => {
    if (!draft) return;
    const open = draft;
    void run(async () => {
      try {
        await store.confirm(open.draftId);
      } catch (rejection) {
        if (errorCode(rejection) === "DRAFT_EXPIRED") setDraft(null);
        throw rejection;
      }
      // A private-token draft's id is the id of the operation it becomes.
      setReceiptId(open.draftId);
      setDraft(null);
      setDialog("receipt");
    });
  };

  const copyAddress = async () => {
    clearTimeout(copyTimer.current);
    let result: CopyStatus = "copied";
    try {
      await store.copyAddress();
    } catch {
      result = "error";
    }
    setCopyStatus(result);
    copyTimer.current = setTimeout(
      () => setCopyStatus((current) => (current === result ? "idle" : current)),
      result === "copied" ? COPIED_MS : COPY_FAILED_MS,
    );
  };

  const onSelect = (operationId: string, element: HTMLElement) => {
    setReceiptId(operationId);
    openDialog("receipt", element);
  };

  const alerts: ReactNode[] = [];
  alerts.push(
    <LiveRegion key="sync" className="inline-alert alert-warning">
      {syncError && `Не удалось обновить данные. ${zarvoErrorText(syncError)}`}
    </LiveRegion>,
  );
  if (blocked) {
    alerts.push(
      <div key="storage" className="inline-alert alert-error" role="alert">
        {zarvoErrorText("STORAGE_BLOCKED")}
      </div>,
    );
  }
  alerts.push(
    <StatusBannerAlert key="banner" banner={statusBanner} onDismiss={onDismissStatus} />,
    <LiveRegion key="legacy" className="inline-alert alert-warning">
      {state.legacyPending && "Есть незавершённый перевод прежней версии. Обратитесь к администратору."}
    </LiveRegion>,
  );

  const history = {
    operations,
    ready: state.ready,
    hideBalance,
    onSelect,
  };
  let content: ReactNode;
  if (section === "market") {
    content = <MarketPlaceholder />;
  } else if (section === "history") {
    content = (
      <div className="ll-stack">
        <ZarvoHistory
          {...history}
          fullPage
          filter={filter}
          onFilterChange={setFilter}
          searchQuery={search}
          onSearchChange={setSearch}
        />
      </div>
    );
  } else {
    content = (
      <div className="ll-stack">
        <ZarvoBalanceHero
          balance={state.balance}
          hideBalance={hideBalance}
          onToggleHide={() => setHideBalance((hidden) => !hidden)}
          canReceive={!!address}
          canSend={canSend}
          activePending={pendingCount > 0}
          onReceive={(event) => openDialog("receive", event.currentTarget)}
          onSend={(event) => openDialog("send", event.currentTarget)}
        />
        <ZarvoHistory {...history} onOpenAll={() => setSection("history")} />
      </div>
    );
  }

  return (
    <WorkspaceShell
      section={section}
      onSectionChange={setSection}
      pendingCount={pendingCount}
      address={address}
      syncError={syncError}
      lastSyncAt={lastSyncAt}
      busy={busy}
      theme={theme}
      onTheme={onTheme}
      onRefresh={onRefresh}
      onLock={onLock}
      alerts={alerts}
    >
      {content}
      {dialog === "receive" && address && (
        <ReceiveDialog
          returnFocusTo={trigger.current}
          address={address}
          symbol="Z"
          copyStatus={copyStatus}
          onCopy={() => void copyAddress()}
          onClose={closeDialog}
        />
      )}
      {dialog === "send" && (
        <ZarvoSendDialog
          returnFocusTo={trigger.current}
          error={error?.text ?? null}
          errorField={error?.field ?? null}
          working={working}
          onClose={closeDialog}
          availableBalance={state.balance}
          draft={draft}
          recipient={recipient}
          amount={amount}
          onRecipientChange={setRecipient}
          onAmountChange={setAmount}
          onPrepare={onPrepare}
          onEditDraft={onEditDraft}
          onConfirm={onConfirm}
        />
      )}
      {dialog === "receipt" && (
        <ZarvoReceiptDialog
          returnFocusTo={trigger.current}
          error={error?.text ?? null}
          working={working}
          onClose={closeDialog}
          receipt={operations.find((op) => op.operationId === receiptId) ?? null}
          onOpenExplorer={(operationId) => void run(() => store.openExplorer(operationId))}
        />
      )}
    </WorkspaceShell>
  );
}
