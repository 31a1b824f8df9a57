import { UpdateTrigger } from "../updater/UpdateTrigger";
import { productTitle, useUpdaterContext } from "../updater/updaterContext";

/** The product mark and name, with the update trigger under the name. */
export function Brand() {
  const title = productTitle(useUpdaterContext());
  return (
    <div className="brand">
      <span className="brand-mark" aria-hidden="true">
        <svg width="28" height="28" viewBox="0 0 28 28" focusable="false">
          <rect x="2.5" y="2.5" width="23" height="23" rx="6.5" fill="var(--accent)" />
          <path d="M9 8.5h10v2.2L11.8 17.3H19v2.2H9v-2.2l7.2-6.6H9z" fill="#FFFFFF" />
        </svg>
      </span>
      <div className="brand-text brand-with-updates">
        <span className="brand-name">{title}</span>
        <UpdateTrigger />
      </div>
    </div>
  );
}
