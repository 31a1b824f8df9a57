import { shortenMiddle } from "../core/format";
import type { OperationZ } from "../core/types";
import { ErrorAlert } from "../transfers/ErrorAlert";
import { ExplorerButton } from "../transfers/ExplorerButton";
import { Modal } from "../widgets/Modal";
import { counterparty, formatDateTime, formatUnits4, zarvoStatusLabel } from "./format";
import { zarvoErrorText } from "./zarvoErrorText";

export interface ZarvoReceiptDialogProps {
  returnFocusTo: HTMLElement | null;
  error: string | null;
  working: boolean;
  onClose: () => void;
  receipt: OperationZ | null;
  onOpenExplorer: (operationId: string) => void;
}

/** The stylesheet's class for a tone; its pending tone is drawn in the info colours. */
function toneClass(status: string): string {
  if (status === "confirmed") return "status-success";
  return status === "failed" ? "status-danger" : "status-pending";
}

/** One private-token operation as the current state shows it; "Проверка…" until it appears. */
export function ZarvoReceiptDialog({
  returnFocusTo,
  error,
  working,
  onClose,
  receipt,
  onOpenExplorer,
}: ZarvoReceiptDialogProps) {
  return (
    <Modal title="Операция" onClose={onClose} returnFocusTo={returnFocusTo} disableClose={working}>
      <div className="receipt-stack">
        {receipt ? (
          <ReceiptBody op={receipt} />
        ) : (
          <div className="receipt-status-banner status-pending" role="status">
            Проверка…
          </div>
        )}
        <ErrorAlert text={error} />
      </div>
      <div className="modal-footer-actions">
        {receipt?.status === "confirmed" && receipt.transactionHash && (
          <ExplorerButton disabled={working} onOpen={() => onOpenExplorer(receipt.operationId)} />
        )}
        <button type="button" className="btn btn-primary" disabled={working} onClick={onClose}>
          Закрыть
        </button>
      </div>
    </Modal>
  );
}

function ReceiptBody({ op }: { op: OperationZ }) {
  const incoming = op.direction === "incoming";
  const tone = toneClass(op.status);
  const date = formatDateTime(op.createdAt);
  return (
    <>
      <div className={`receipt-status-banner ${tone}`} role="status">
        <span className={`status-badge ${tone}`}>{zarvoStatusLabel(op.status)}</span>
        <strong
          className={`receipt-status-title ${incoming ? "receipt-amount-in" : "receipt-amount-out"}`}
        >
          {`${incoming ? "+" : "−"}${formatUnits4(op.amount)} Z`}
        </strong>
        <p className="receipt-status-desc">{incoming ? "Входящий перевод" : "Исходящий перевод"}</p>
        {op.failureCode && <p className="receipt-failure-note">{zarvoErrorText(op.failureCode)}</p>}
      </div>
      <dl className="confirm-details-list">
        {date && (
          <div className="confirm-row">
            <dt>Время</dt>
            <dd>{date}</dd>
          </div>
        )}
        <div className="confirm-row confirm-row-stack">
          <dt>{incoming ? "Отправитель" : "Получатель"}</dt>
          <dd className="address-full">{counterparty(op)}</dd>
        </div>
        {op.transactionHash ? (
          <div className="confirm-row confirm-row-stack">
            <dt>Хеш транзакции</dt>
            <dd className="address-full">{op.transactionHash}</dd>
          </div>
        ) : (
          <div className="confirm-row">
            <dt>Номер операции</dt>
            <dd className="confirm-mono-dim">{shortenMiddle(op.operationId, 10, 6)}</dd>
          </div>
        )}
      </dl>
    </>
  );
}
