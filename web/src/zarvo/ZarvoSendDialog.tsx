import { useId } from "react";
import type { FormEvent } from "react";
import type { DraftView } from "../core/types";
import { ErrorAlert } from "../transfers/ErrorAlert";
import { ExpiryBar } from "../transfers/ExpiryBar";
import { MaxButton } from "../transfers/MaxButton";
import { countdown, useDraftClock } from "../transfers/countdown";
import { Modal } from "../widgets/Modal";
import { formatUnits4 } from "./format";
import type { ZarvoErrorField } from "./zarvoErrorText";

export interface ZarvoSendDialogProps {
  returnFocusTo: HTMLElement | null;
  error: string | null;
  /** The form field `error` is about, which it then describes. */
  errorField?: ZarvoErrorField | null;
  working: boolean;
  onClose: () => void;
  availableBalance: string | null;
  draft: DraftView | null;
  recipient: string;
  amount: string;
  onRecipientChange: (text: string) => void;
  onAmountChange: (text: string) => void;
  onPrepare: (event: FormEvent<HTMLFormElement>) => void;
  onEditDraft: () => void;
  onConfirm: () => void;
}

/** The two-step private-token send: the form, then the confirmation of the prepared draft. */
export function ZarvoSendDialog(props: ZarvoSendDialogProps) {
  const { draft, working, onClose, returnFocusTo } = props;
  const nowMs = useDraftClock(draft);
  return (
    <Modal
      title={draft ? "Проверьте перевод" : "Отправить Z"}
      onClose={onClose}
      returnFocusTo={returnFocusTo}
      disableClose={working}
    >
      {draft ? <Confirmation {...props} draft={draft} nowMs={nowMs} /> : <SendForm {...props} />}
    </Modal>
  );
}

function SendForm({
  error,
  errorField,
  working,
  onClose,
  availableBalance,
  recipient,
  amount,
  onRecipientChange,
  onAmountChange,
  onPrepare,
}: ZarvoSendDialogProps) {
  const recipientId = useId();
  const amountId = useId();
  const hintId = useId();
  const errorId = useId();
  // Only an error about a field marks it invalid and describes it.
  const fieldError = (field: ZarvoErrorField) =>
    error && errorField === field ? { "aria-invalid": true, "aria-describedby": errorId } : {};
  const amountError = fieldError("amount");
  const balanceText = formatUnits4(availableBalance);
  const known = availableBalance != null && balanceText !== "—";
  return (
    <form id="zarvo-send" className="form-stack" noValidate onSubmit={onPrepare}>
      <div className="field-group">
        <label className="field-label" htmlFor={recipientId}>
          Получатель
        </label>
        <input
          id={recipientId}
          className="field-input recipient-input"
          type="text"
          data-initial-focus=""
          required
          maxLength={44}
          placeholder="0x…"
          spellCheck={false}
          autoComplete="off"
          {...fieldError("recipient")}
          disabled={working}
          value={recipient}
          onChange={(event) => onRecipientChange(event.target.value)}
        />
      </div>
      <div className="field-group">
        <div className="field-label-row">
          <label className="field-label" htmlFor={amountId}>
            Сумма
          </label>
          {known && (
            <span className="field-balance-meta">
              <span className="field-counter">
                Доступно: <strong>{`${balanceText} Z`}</strong>
              </span>
              {balanceText !== "0" && (
                <MaxButton disabled={working} onFill={() => onAmountChange(balanceText)} />
              )}
            </span>
          )}
        </div>
        <div className="amount-input-wrap">
          <input
            id={amountId}
            className="field-input amount-input"
            type="text"
            required
            maxLength={83}
            inputMode="decimal"
            placeholder="0,0000"
            autoComplete="off"
            aria-invalid={amountError["aria-invalid"]}
            aria-describedby={[amountError["aria-describedby"], hintId].filter(Boolean).join(" ")}
            disabled={working}
            value={amount}
            onChange={(event) => onAmountChange(event.target.value)}
          />
          <span className="amount-unit">Z</span>
        </div>
        <p id={hintId} className="field-hint">
          До 4 знаков после запятой · без комиссии
        </p>
      </div>
      <ErrorAlert id={errorId} text={error} />
      <div className="modal-footer-actions">
        <button type="button" className="btn btn-subtle" disabled={working} onClick={onClose}>
          Отмена
        </button>
        <button type="submit" className="btn btn-primary" disabled={working}>
          {working ? "Проверка…" : "Далее"}
        </button>
      </div>
    </form>
  );
}

function Confirmation({
  draft,
  nowMs,
  error,
  working,
  onEditDraft,
  onConfirm,
}: ZarvoSendDialogProps & { draft: DraftView; nowMs: number }) {
  const { expired } = countdown(draft.expiresAt, nowMs);
  return (
    <>
      <div className="confirm-stack">
        <div className="confirm-hero-box">
          <span className="confirm-hero-label">Сумма</span>
          <strong className="confirm-amount-strong">{`${draft.amount.replace(".", ",")} Z`}</strong>
          <span className="confirm-fee-free">Без комиссии</span>
        </div>
        <dl className="confirm-details-list">
          <div className="confirm-row confirm-row-stack">
            <dt>Получатель</dt>
            <dd className="address-full">{draft.recipient}</dd>
          </div>
        </dl>
        <ExpiryBar
          expiresAt={draft.expiresAt}
          nowMs={nowMs}
          lead="Подтвердите в течение "
          expiredText="Время подтверждения истекло. Нажмите «Изменить» и проверьте перевод заново."
        />
        <ErrorAlert text={error} />
      </div>
      <div className="modal-footer-actions">
        <button type="button" className="btn btn-subtle" disabled={working} onClick={onEditDraft}>
          Изменить
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={working || expired}
          onClick={onConfirm}
        >
          {working ? "Отправка…" : "Подтвердить"}
        </button>
      </div>
    </>
  );
}
