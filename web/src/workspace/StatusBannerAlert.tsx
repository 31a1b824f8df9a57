import { flushSync } from "react-dom";
import type { StatusBanner } from "../core/types";
import { Icon } from "../widgets/Icon";
import { BannerRegions } from "../widgets/LiveRegion";
import { nextControlAfter } from "../widgets/focus";

export interface StatusBannerAlertProps {
  banner: StatusBanner | null;
  onDismiss: () => void;
}

/** The page-wide message among a workspace's alerts, with its button that hides it. */
export function StatusBannerAlert({ banner, onDismiss }: StatusBannerAlertProps) {
  return (
    <BannerRegions banner={banner}>
      <span>{banner?.text}</span>
      <button
        type="button"
        className="btn-icon"
        aria-label="Скрыть уведомление"
        onClick={(event) => {
          // The button goes with the message: focus moves on to what followed it.
          const next = nextControlAfter(event.currentTarget.parentElement!);
          flushSync(onDismiss);
          (next ?? document.getElementById("overview-title"))?.focus();
        }}
      >
        <Icon name="close" />
      </button>
    </BannerRegions>
  );
}
