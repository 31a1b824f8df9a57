import type { ReactNode } from "react";
import type { StatusBanner } from "../core/types";

export interface LiveRegionProps {
  /** Classes of the region while it holds something; an empty region has none, so it shows
   *  nothing and takes no room. */
  className?: string;
  /** What the region says; false, null or empty while it has nothing to say. */
  children?: ReactNode;
}

/** A polite status region that stays in the page, empty, while it has nothing to say:
 *  assistive technology announces text that arrives in a region it already knows, but may pass
 *  over a region that is inserted already holding its text. */
export function LiveRegion({ className, children }: LiveRegionProps) {
  const speaking =
    children !== undefined && children !== null && children !== false && children !== "";
  return (
    <div role="status" aria-live="polite" className={speaking ? className : undefined}>
      {speaking ? children : null}
    </div>
  );
}

export interface BannerRegionsProps {
  banner: StatusBanner | null;
  /** Classes besides "inline-alert" and the tone's. */
  className?: string;
  /** Announce an error politely too. */
  politeAlert?: boolean;
  /** What the banner shows, rendered only while there is one. */
  children: ReactNode;
}

/** The page-wide message: a status waits in a region that is always there; an error is an
 *  alert, which assistive technology announces as it appears. */
export function BannerRegions({ banner, className, politeAlert = false, children }: BannerRegionsProps) {
  const classes = banner
    ? ["inline-alert", className, `alert-${banner.tone}`].filter(Boolean).join(" ")
    : undefined;
  const error = banner?.tone === "error";
  return (
    <>
      <LiveRegion className={classes}>
        {banner !== null && !error && children}
      </LiveRegion>
      {error && (
        <div className={classes} role="alert" aria-live={politeAlert ? "polite" : undefined}>
          {children}
        </div>
      )}
    </>
  );
}
