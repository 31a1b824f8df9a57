import type { Snapshot } from "../core/types";
import { LiveRegion } from "../widgets/LiveRegion";
import { Modal } from "../widgets/Modal";
import { formatUnits18, shortenMiddle } from "../core/format";
import { ErrorAlert } from "./ErrorAlert";
import { ExpiryBar } from "./ExpiryBar";
import { ExplorerButton } from "./ExplorerButton";
import { MaxButton } from "./MaxButton";
import { countdown } from "./countdown";
import { accountKey, statusView } from "./operationStatus";
import { Select } from "./Select";
import type { SendDialog } from "./useTransfers";
import { activeOperationFor } from "./useTransfers";

export interface TransferDialogProps extends SendDialog {
  snapshot: Snapshot;
  balanceStale: boolean;
  busyAction: string | null;
  onRefreshStatus: () => void;
}

/** The multi-asset transfer dialog: form, confirmation of the prepared draft, receipt. One
 *  frame whose title changes with the view, so that focus stays inside it between the views. */
export function TransferDialog(props: TransferDialogProps) {
  const { busyAction } = props;
  const frame = props.activeReceiptOp
    ? { title: "Операция", onClose: props.onCloseModal, disableClose: false, body: ReceiptView }
    : props.activeDraft
      ? {
          title: "Проверьте перевод",
          onClose: props.onCancelDraftAndClose,
          disableClose: busyAction === "confirm",
          body: ConfirmView,
        }
      : {
          title: "Новый перевод",
          onClose: props.onCloseModal,
          disableClose: busyAction === "prepare",
          body: FormView,
        };
  const Body = frame.body;
  return (
    <Modal
      title={frame.title}
      onClose={frame.onClose}
      returnFocusTo={props.returnFocusTo}
      disableClose={frame.disableClose}
    >
      <Body {...props} />
    </Modal>
  );
}

function FormView({
  snapshot,
  balanceStale,
  busyAction,
  sendKind,
  sendGroupId,
  sendRecipient,
  sendAmount,
  sendFormError,
  onChangeAsset,
  onChangeRecipient,
  onChangeAmount,
  onSubmitPrepare,
  onCloseModal,
}: TransferDialogProps) {
  const busy = busyAction !== null;
  const network = snapshot.network;
  const groups = snapshot.profile?.groups ?? [];
  const isPrivate = sendKind === "private";
  const group = isPrivate ? groups.find((g) => g.id === sendGroupId) : undefined;
  const missingGroup = isPrivate && !group;
  const unit = isPrivate ? (group?.symbol ?? "QLP") : network.nativeSymbol;
  const rawBalance = isPrivate
    ? snapshot.balances?.private?.find((entry) => entry.groupId === sendGroupId)?.balance
    : snapshot.balances?.native?.balance;
  const shownBalance = rawBalance == null ? undefined : formatUnits18(rawBalance);
  const activeOp = activeOperationFor(snapshot.operations, accountKey(sendKind, sendGroupId));
  const recipientError = sendFormError?.field === "recipient" ? sendFormError.text : undefined;
  const amountError = sendFormError?.field === "amount" ? sendFormError.text : undefined;
  const options = [
    { value: "native", label: `${network.nativeSymbol} — Основной счёт сети` },
    ...groups.map((g) => ({
      value: `private:${g.id}`,
      label: `${g.symbol} — Приватный счёт «${g.name}»`,
    })),
  ];

  return (
    <form className="form-stack" noValidate onSubmit={onSubmitPrepare}>
      <div className="field-group">
        <div className="field-label-row">
          <label className="field-label" htmlFor="send-asset-select">
            Актив и группа
          </label>
          {shownBalance !== undefined && (
            <span className="field-counter">
              {balanceStale ? "Последний баланс:" : "Доступно:"}{" "}
              <strong>{`${shownBalance} ${unit}`}</strong>
            </span>
          )}
        </div>
        <Select
          id="send-asset-select"
          value={isPrivate ? `private:${sendGroupId}` : "native"}
          options={options}
          onChange={onChangeAsset}
          disabled={busy}
          ariaLabel="Актив и группа"
        />
      </div>
      {/* Present while empty, so that a warning met on choosing an account is announced. */}
      <LiveRegion className="inline-alert alert-warning">
        {missingGroup && "Выбранная группа недоступна. Выберите другой счёт."}
      </LiveRegion>
      <LiveRegion className="inline-alert alert-warning">
        {activeOp &&
          `По этому счёту уже выполняется перевод (${activeOp.transfer.amount} ${activeOp.transfer.asset}). Дождитесь завершения или выберите другой актив.`}
      </LiveRegion>
      <div className="field-group">
        <label className="field-label" htmlFor="send-recipient">
          Адрес получателя
        </label>
        <input
          id="send-recipient"
          className="field-input recipient-input"
          type="text"
          placeholder="0x…"
          autoCapitalize="off"
          autoComplete="off"
          autoCorrect="off"
          spellCheck={false}
          data-initial-focus=""
          aria-required="true"
          aria-invalid={recipientError ? "true" : undefined}
          aria-describedby="recipient-hint"
          disabled={busy}
          value={sendRecipient}
          onChange={(event) => onChangeRecipient(event.target.value)}
        />
        {recipientError ? (
          <p id="recipient-hint" className="field-error" role="alert">
            {recipientError}
          </p>
        ) : (
          <p id="recipient-hint" className="field-hint">
            Вставьте полный адрес кошелька получателя (начинается с 0x).
          </p>
        )}
      </div>
      <div className="field-group">
        <div className="field-label-row">
          <label className="field-label" htmlFor="send-amount-input">
            Сумма
          </label>
          {shownBalance !== undefined && shownBalance !== "0" && shownBalance !== "—" && (
            <MaxButton disabled={busy} onFill={() => onChangeAmount(shownBalance)} />
          )}
        </div>
        <div className="amount-input-wrap">
          <input
            id="send-amount-input"
            className="field-input amount-input"
            type="text"
            inputMode="decimal"
            placeholder="0.00"
            autoComplete="off"
            aria-required="true"
            aria-invalid={amountError ? "true" : undefined}
            aria-describedby={amountError ? "amount-error" : undefined}
            disabled={busy}
            value={sendAmount}
            onChange={(event) => onChangeAmount(event.target.value)}
          />
          <span className="amount-unit">{unit}</span>
        </div>
        {amountError && (
          <p id="amount-error" className="field-error" role="alert">
            {amountError}
          </p>
        )}
      </div>
      <ErrorAlert text={sendFormError && !sendFormError.field ? sendFormError.text : undefined} />
      <div className="modal-footer-actions">
        <button type="button" className="btn btn-subtle" disabled={busy} onClick={onCloseModal}>
          Отмена
        </button>
        <button
          type="submit"
          className="btn btn-primary"
          disabled={busy || !!activeOp || snapshot.storageBlocked || missingGroup}
        >
          {busyAction === "prepare" ? "Проверка…" : "Проверить реквизиты"}
        </button>
      </div>
    </form>
  );
}

function ConfirmView({
  snapshot,
  busyAction,
  activeDraft,
  nowMs,
  sendFormError,
  onEditDraft,
  onConfirmDraft,
}: TransferDialogProps) {
  const draft = activeDraft!;
  const busy = busyAction !== null;
  const { expired } = countdown(draft.expiresAt, nowMs);
  const account =
    draft.kind === "private"
      ? `Приватный счёт · ${draft.groupName || draft.groupId || ""}`
      : `Публичный счёт · ${snapshot.network.name}`;

  return (
    <>
      <div className="confirm-stack">
        <div className="confirm-hero-box">
          <span className="confirm-hero-label">Сумма к отправке</span>
          <strong className="confirm-amount-strong">{`${draft.amount} ${draft.asset}`}</strong>
          <span className="confirm-hero-sub">{account}</span>
        </div>
        <dl className="confirm-details-list">
          <div className="confirm-row confirm-row-stack">
            <dt>Адрес получателя</dt>
            <dd className="address-full">{draft.recipient}</dd>
          </div>
          <div className="confirm-row">
            <dt>Комиссия перевода</dt>
            <dd className="confirm-fee-free">Не взимается</dd>
          </div>
        </dl>
        <ExpiryBar
          expiresAt={draft.expiresAt}
          nowMs={nowMs}
          lead="Подтвердите перевод в течение "
          expiredText="Время подтверждения истекло. Проверьте реквизиты заново."
        />
        <ErrorAlert text={sendFormError?.text} />
      </div>
      <div className="modal-footer-actions">
        <button type="button" className="btn btn-subtle" disabled={busy} onClick={onEditDraft}>
          Изменить реквизиты
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={busy || expired}
          onClick={onConfirmDraft}
        >
          {busyAction === "confirm" ? "Отправка перевода…" : "Подтвердить и отправить"}
        </button>
      </div>
    </>
  );
}

const STEPS = ["1. Создан", "2. В очереди", "3. В сети"];

function ReceiptView({
  snapshot,
  busyAction,
  activeReceiptOp,
  sendFormError,
  onOpenExplorer,
  onCloseModal,
  onRefreshStatus,
}: TransferDialogProps) {
  const op = activeReceiptOp!;
  const busy = busyAction !== null;
  const view = statusView(op);
  const transfer = op.transfer;
  const lastStep = op.status === "confirmed" ? " done" : op.status === "failed" ? " failed" : "";
  const account =
    transfer.kind === "private"
      ? `Приватный (${transfer.groupName || transfer.groupId || ""})`
      : `Публичный (${snapshot.network.name})`;

  return (
    <>
      <div className="receipt-stack">
        <div className="op-stepper" aria-hidden="true">
          {STEPS.map((step, index) => (
            <span key={step} className={`op-step${view.stepIndex > index ? " done" : ""}`}>
              {step}
            </span>
          ))}
          <span className={`op-step${lastStep}`}>4. Завершён</span>
        </div>
        <div className={`receipt-status-banner status-${view.tone}`} role="status">
          <strong className="receipt-status-title">{view.label}</strong>
          <p className="receipt-status-desc">{view.detail}</p>
        </div>
        <dl className="confirm-details-list">
          <div className="confirm-row">
            <dt>Сумма перевода</dt>
            <dd>{`${transfer.amount} ${transfer.asset}`}</dd>
          </div>
          <div className="confirm-row">
            <dt>Счёт списания</dt>
            <dd>{account}</dd>
          </div>
          <div className="confirm-row confirm-row-stack">
            <dt>Адрес получателя</dt>
            <dd className="address-full">{transfer.recipient}</dd>
          </div>
          <div className="confirm-row">
            <dt>Номер операции</dt>
            <dd className="confirm-mono-dim">{shortenMiddle(op.operationId, 10, 6)}</dd>
          </div>
          {op.transactionHash && (
            <div className="confirm-row confirm-row-stack">
              <dt>Хэш транзакции в сети</dt>
              <dd className="address-full">{op.transactionHash}</dd>
            </div>
          )}
        </dl>
        <ErrorAlert text={sendFormError?.text} />
      </div>
      <div className="modal-footer-actions">
        {transfer.kind === "native" && op.status === "confirmed" && (
          <ExplorerButton disabled={busy} onOpen={() => onOpenExplorer(op.operationId)} />
        )}
        {op.status === "unknown" && (
          <button
            type="button"
            className="btn btn-secondary"
            disabled={busy}
            onClick={onRefreshStatus}
          >
            {busyAction === "refresh" ? "Проверка…" : "Проверить статус"}
          </button>
        )}
        <button type="button" className="btn btn-primary" onClick={onCloseModal}>
          Готово
        </button>
      </div>
    </>
  );
}
