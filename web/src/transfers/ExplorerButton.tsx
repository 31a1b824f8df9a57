import { Icon } from "../widgets/Icon";

/** Opens a confirmed transfer in the block explorer. */
export function ExplorerButton({ disabled, onOpen }: { disabled: boolean; onOpen: () => void }) {
  return (
    <button type="button" className="btn btn-subtle" disabled={disabled} onClick={onOpen}>
      <Icon name="external" />
      Открыть в Blockscout
    </button>
  );
}
