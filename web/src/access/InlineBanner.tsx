import type { StatusBanner } from "../core/types";

/** The page-wide message inside an access card. */
export function InlineBanner({
  banner,
  className,
}: {
  banner: StatusBanner | null;
  className?: string;
}) {
  if (banner === null) return null;
  const classes = ["inline-alert", className, `alert-${banner.tone}`].filter(Boolean).join(" ");
  return (
    <div className={classes} role={banner.tone === "error" ? "alert" : "status"} aria-live="polite">
      {banner.text}
    </div>
  );
}
