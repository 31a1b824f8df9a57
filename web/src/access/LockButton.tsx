import { Icon } from "../widgets/Icon";

/** The top-bar lock button of the backup and sign-in screens. */
export function LockButton({ disabled, onLock }: { disabled: boolean; onLock: () => void }) {
  return (
    <button
      type="button"
      className="btn btn-subtle btn-sm"
      disabled={disabled}
      onClick={() => onLock()}
    >
      <Icon name="lock" />
      Заблокировать
    </button>
  );
}
