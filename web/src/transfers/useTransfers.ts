import { useEffect, useState } from "react";
import type { FormEvent, RefObject } from "react";
import { releaseBusy } from "../app/busy";
import type { BusyAction, SetBusyAction } from "../app/busy";
import { errorCode } from "../core/errorCode";
import { errorText } from "../core/errorText";
import { useWalletStore } from "../core/storeContext";
import type { AppView, DraftView, OperationView, StatusBanner, TransferInput } from "../core/types";
import { accountKey, isActiveStatus } from "./operationStatus";
import { parseAmount18 } from "./parseAmount18";
import { useDraftClock } from "./countdown";

export type HistoryFilter = "all" | "active" | "final";
export interface FormError {
  text: string;
  field?: "recipient" | "amount";
}

export interface UseTransfersArgs {
  appState: AppView | null;
  busyAction: BusyAction;
  setBusyAction: SetBusyAction;
  setStatusBanner: (banner: StatusBanner | null) => void;
  dialogTriggerRef: RefObject<HTMLElement | null>;
}

export interface SendDialog {
  returnFocusTo: HTMLElement | null;
  sendKind: "native" | "private";
  sendGroupId: string;
  sendRecipient: string;
  sendAmount: string;
  sendFormError: FormError | null;
  activeDraft: DraftView | null;
  activeReceiptOp: OperationView | null;
  nowMs: number;
  onChangeAsset: (value: string) => void;
  onChangeRecipient: (text: string) => void;
  onChangeAmount: (text: string) => void;
  onSubmitPrepare: (event: FormEvent) => void;
  onEditDraft: () => void;
  onCancelDraftAndClose: () => void;
  onConfirmDraft: () => void;
  onOpenExplorer: (operationId: string) => void;
  onCloseModal: () => void;
}

/** The first active operation on the account, in the view's order. */
export function activeOperationFor(
  operations: readonly OperationView[] | null | undefined,
  key: string,
): OperationView | undefined {
  return (operations ?? []).find(
    (op) =>
      isActiveStatus(op.status) && accountKey(op.transfer.kind, op.transfer.groupId) === key,
  );
}

const RECIPIENT = /^0x[0-9a-fA-F]{40}$/;
const PRIVATE_PREFIX = "private:";

function fieldOf(code: string): FormError["field"] {
  if (code.startsWith("INVALID_RECIPIENT") || code === "RECIPIENT_FORBIDDEN") return "recipient";
  if (code === "INSUFFICIENT_BALANCE" || code === "INVALID_AMOUNT") return "amount";
  return undefined;
}

function operationForDraft(view: AppView | null, draftId: string) {
  return view?.wallet.operations?.find((op) => op.transfer.draftId === draftId);
}

function signedOut(view: AppView | null) {
  return !view || view.wallet.locked || !view.wallet.authenticated;
}

/** State and handlers of the multi-asset transfer dialog; lives as long as the root. */
export function useTransfers({
  appState,
  busyAction,
  setBusyAction,
  setStatusBanner,
  dialogTriggerRef,
}: UseTransfersArgs) {
  const store = useWalletStore();
  const [historyFilter, setHistoryFilter] = useState<HistoryFilter>("all");
  const [open, setOpen] = useState(false);
  const [kind, setKind] = useState<"native" | "private">("native");
  const [groupId, setGroupId] = useState("");
  const [recipient, setRecipient] = useState("");
  const [amount, setAmount] = useState("");
  const [formError, setFormError] = useState<FormError | null>(null);
  const [activeDraft, setActiveDraft] = useState<DraftView | null>(null);
  const [receiptId, setReceiptId] = useState<string | null>(null);
  const nowMs = useDraftClock(activeDraft);

  const wallet = appState?.wallet;
  const locked = wallet?.locked ?? true;
  const authenticated = wallet?.authenticated ?? false;

  useEffect(() => {
    if (!locked && authenticated) return;
    // A draft dropped here needs no command: the host dropped it with the access.
    setOpen(false);
    setActiveDraft(null);
    setReceiptId(null);
    setAmount("");
    setRecipient("");
    setFormError(null);
    setHistoryFilter("all");
  }, [locked, authenticated]);

  useEffect(() => {
    if (busyAction || !formError?.field) return;
    const id = formError.field === "recipient" ? "send-recipient" : "send-amount-input";
    document.getElementById(id)?.focus();
  }, [formError, busyAction]);

  const openSendForAsset = (
    trigger: HTMLElement | null,
    sendKind: "native" | "private",
    group?: string,
  ) => {
    const profile = wallet?.profile;
    if (!profile) return;
    dialogTriggerRef.current = trigger;
    setKind(sendKind);
    setGroupId(sendKind === "private" ? (group ?? profile.groups[0]?.id ?? "") : "");
    setRecipient("");
    setAmount("");
    setFormError(null);
    setActiveDraft(null);
    setReceiptId(null);
    setOpen(true);
  };

  const openReceipt = (operationId: string, trigger: HTMLElement | null) => {
    dialogTriggerRef.current = trigger;
    setReceiptId(operationId);
    setOpen(true);
  };

  const onChangeAsset = (value: string) => {
    if (!wallet?.profile) return;
    setFormError(null);
    setAmount("");
    if (value === "native") {
      setKind("native");
      setGroupId("");
    } else {
      setKind("private");
      setGroupId(value.slice(PRIVATE_PREFIX.length));
    }
  };

  const onSubmitPrepare = async (event: FormEvent) => {
    event.preventDefault();
    if (busyAction || !appState) return;
    setFormError(null);
    const current = appState.wallet;
    if (current.storageBlocked) {
      setFormError({ text: errorText("STORAGE_BLOCKED") });
      return;
    }
    if (activeOperationFor(current.operations, accountKey(kind, groupId))) {
      setFormError({ text: "Дождитесь завершения предыдущего перевода по этому счёту." });
      return;
    }
    const to = recipient.trim();
    if (!RECIPIENT.test(to)) {
      const text = to ? errorText("INVALID_RECIPIENT") : "Введите адрес получателя.";
      setFormError({ field: "recipient", text });
      return;
    }
    const parsed = parseAmount18(amount);
    if (!parsed.valid) {
      setFormError({ field: "amount", text: parsed.error });
      return;
    }
    const input: TransferInput =
      kind === "private"
        ? { kind, groupId, recipient: to, amount: parsed.normalized }
        : { kind, recipient: to, amount: parsed.normalized };
    setBusyAction("prepare");
    try {
      const draft = await store.prepare(input);
      setAmount(parsed.normalized);
      setActiveDraft(draft);
    } catch (rejection) {
      setFormError({ text: errorText(rejection), field: fieldOf(errorCode(rejection)) });
    } finally {
      releaseBusy(setBusyAction, "prepare");
    }
  };

  const showReceiptFor = (operation: OperationView) => {
    setActiveDraft(null);
    setReceiptId(operation.operationId);
  };

  const onConfirmDraft = async () => {
    if (busyAction || !activeDraft) return;
    const draft = activeDraft;
    if (draft.expiresAt <= Date.now()) {
      setFormError({ text: errorText("DRAFT_EXPIRED") });
      setActiveDraft(null);
      return;
    }
    setBusyAction("confirm");
    setFormError(null);
    try {
      const view = await store.confirm(draft.draftId);
      if (signedOut(view)) return;
      const operation = operationForDraft(view, draft.draftId);
      if (operation) {
        showReceiptFor(operation);
      } else {
        setActiveDraft(null);
        setOpen(false);
      }
    } catch (rejection) {
      // The host may have recorded the transfer before the answer was lost.
      const view = store.getSnapshot();
      if (signedOut(view)) return;
      const operation = operationForDraft(view, draft.draftId);
      if (operation) showReceiptFor(operation);
      else setFormError({ text: errorText(rejection) });
    } finally {
      releaseBusy(setBusyAction, "confirm");
    }
  };

  const giveUpDraft = async (close: boolean) => {
    if (busyAction) return;
    const draft = activeDraft;
    setActiveDraft(null);
    setFormError(null);
    if (close) setOpen(false);
    if (!draft) return;
    setBusyAction("cancelDraft");
    try {
      await store.cancelDraft(draft.draftId);
    } catch (rejection) {
      const code = errorCode(rejection);
      if (code !== "DRAFT_EXPIRED" && code !== "STALE_TICKET") {
        setStatusBanner({ tone: "error", text: errorText(rejection) });
      }
    } finally {
      releaseBusy(setBusyAction, "cancelDraft");
    }
  };

  const onCloseModal = () => {
    if (activeDraft) {
      void giveUpDraft(true);
      return;
    }
    setOpen(false);
    setReceiptId(null);
    setFormError(null);
  };

  const onOpenExplorer = async (operationId: string) => {
    if (busyAction) return;
    setBusyAction("explorer");
    setFormError(null);
    try {
      await store.openExplorer(operationId);
    } catch (rejection) {
      setFormError({ text: errorText(rejection) });
    } finally {
      releaseBusy(setBusyAction, "explorer");
    }
  };

  const sendDialog: SendDialog | null = open
    ? {
        returnFocusTo: dialogTriggerRef.current,
        sendKind: kind,
        sendGroupId: groupId,
        sendRecipient: recipient,
        sendAmount: amount,
        sendFormError: formError,
        activeDraft,
        activeReceiptOp: wallet?.operations?.find((op) => op.operationId === receiptId) ?? null,
        nowMs,
        onChangeAsset,
        onChangeRecipient: (text) => {
          setRecipient(text);
          setFormError(null);
        },
        onChangeAmount: (text) => {
          setAmount(text);
          setFormError(null);
        },
        onSubmitPrepare: (event) => void onSubmitPrepare(event),
        onEditDraft: () => void giveUpDraft(false),
        onCancelDraftAndClose: () => void giveUpDraft(true),
        onConfirmDraft: () => void onConfirmDraft(),
        onOpenExplorer: (operationId) => void onOpenExplorer(operationId),
        onCloseModal,
      }
    : null;

  return { historyFilter, setHistoryFilter, openSendForAsset, openReceipt, sendDialog };
}

export type Transfers = ReturnType<typeof useTransfers>;
