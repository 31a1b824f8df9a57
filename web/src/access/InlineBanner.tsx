import type { StatusBanner } from "../core/types";
import { BannerRegions } from "../widgets/LiveRegion";

/** The page-wide message inside an access card, announced politely. */
export function InlineBanner({
  banner,
  className,
}: {
  banner: StatusBanner | null;
  className?: string;
}) {
  return (
    <BannerRegions banner={banner} className={className} politeAlert>
      {banner?.text}
    </BannerRegions>
  );
}
