/** A dialog's error without a field, announced at once; nothing without a text. */
export function ErrorAlert({ text }: { text?: string | null }) {
  return text ? (
    <p className="inline-alert alert-error" role="alert">
      {text}
    </p>
  ) : null;
}
