import type { CopyStatus } from "../core/types";
import { Modal } from "../widgets/Modal";

export interface ReceiveDialogProps {
  returnFocusTo: HTMLElement | null;
  address: string;
  symbol: string;
  networkName?: string;
  copyStatus: CopyStatus;
  onCopy: () => void;
  onClose: () => void;
}

// Stand-in until the workspace lands: the frame and the address, without the QR code.
export function ReceiveDialog({ returnFocusTo, address, symbol, onClose }: ReceiveDialogProps) {
  return (
    <Modal title={`Получить ${symbol}`} onClose={onClose} returnFocusTo={returnFocusTo}>
      <code className="address-full address-box">{address}</code>
    </Modal>
  );
}
