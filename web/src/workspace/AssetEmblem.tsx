import { Icon } from "../widgets/Icon";

/** The small badge of an account: the first three characters of its symbol and its kind. */
export function AssetEmblem({ kind, symbol }: { kind: "native" | "private"; symbol: string }) {
  return (
    <div className={`asset-emblem asset-emblem-${kind}`} aria-hidden="true">
      <span className="asset-emblem-code">{symbol.slice(0, 3)}</span>
      <span className="asset-emblem-badge">
        <Icon name={kind === "private" ? "shield" : "globe"} />
      </span>
    </div>
  );
}
