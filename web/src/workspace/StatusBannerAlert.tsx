import type { StatusBanner } from "../core/types";
import { Icon } from "../widgets/Icon";

export interface StatusBannerAlertProps {
  banner: StatusBanner;
  onDismiss: () => void;
}

/** The page-wide message among a workspace's alerts, with its button that hides it. */
export function StatusBannerAlert({ banner, onDismiss }: StatusBannerAlertProps) {
  return (
    <div
      className={`inline-alert alert-${banner.tone}`}
      role={banner.tone === "error" ? "alert" : "status"}
    >
      <span>{banner.text}</span>
      <button type="button" className="btn-icon" aria-label="Скрыть уведомление" onClick={onDismiss}>
        <Icon name="close" />
      </button>
    </div>
  );
}
