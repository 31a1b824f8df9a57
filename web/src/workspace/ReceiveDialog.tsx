import { useId } from "react";
import { QRCodeSVG } from "qrcode.react";
import type { CopyStatus } from "../core/types";
import { Icon } from "../widgets/Icon";
import { Modal } from "../widgets/Modal";


export interface ReceiveDialogProps {
  returnFocusTo: HTMLElement | null;
  address: string;
  symbol: string;
  copyStatus: CopyStatus;
  onCopy: () => void;
  onClose: () => void;
  /** Given by the callers; not shown. */
  networkName?: string;
}

const QR_SIZE = 164;

/** The wallet address as a QR code and as text, with a copy button. */
export function ReceiveDialog({
  returnFocusTo,
  address,
  symbol,
  copyStatus,
  onCopy,
  onClose,
}: ReceiveDialogProps) {
  const labelId = useId();
  const copied = copyStatus === "copied";
  const failed = copyStatus === "error";
  const liveClass = copied ? " sr-only" : failed ? " is-visible is-failed" : "";
  return (
    <Modal title={`Получить ${symbol}`} onClose={onClose} returnFocusTo={returnFocusTo}>
      <div className="receive-modal-content">
        <div className="qr-frame" role="img" aria-label="QR-код адреса кошелька">
          {/* Level "M"; the renderer raises it when the symbol size allows. */}
          <QRCodeSVG
            value={address}
            size={QR_SIZE}
            level="M"
            marginSize={0}
            fgColor="#000000"
            bgColor="#FFFFFF"
            // The frame names the picture; the drawing's own image role would be a second,
            // nameless one.
            aria-hidden="true"
          />
        </div>
        {/* A code element cannot be named; the group around it can. */}
        <div className="field-group" role="group" aria-labelledby={labelId}>
          <span className="field-label" id={labelId}>
            Адрес кошелька
          </span>
          <code className="address-full address-box">{address}</code>
        </div>
        <p className={`receive-copy-live${liveClass}`} role="status">
          {copied ? "Адрес скопирован" : failed ? "Не удалось скопировать адрес" : ""}
        </p>
        <button
          type="button"
          className="btn btn-primary btn-block receive-copy-btn"
          data-copied={copied ? "" : undefined}
          data-failed={failed ? "" : undefined}
          onClick={onCopy}
        >
          <Icon name={copied ? "check" : "copy"} />
          {copied ? "Адрес скопирован" : "Скопировать адрес"}
        </button>
      </div>
    </Modal>
  );
}
