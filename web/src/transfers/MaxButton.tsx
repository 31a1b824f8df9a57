/** The chip that puts the whole shown balance into the amount. */
export function MaxButton({ disabled, onFill }: { disabled: boolean; onFill: () => void }) {
  return (
    <button type="button" className="btn-max-link" disabled={disabled} onClick={onFill}>
      Макс.
    </button>
  );
}
