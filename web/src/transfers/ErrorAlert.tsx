/** A dialog's error without a field, announced at once; nothing without a text. */
export function ErrorAlert({ text, id }: { text?: string | null; id?: string }) {
  return text ? (
    <p id={id} className="inline-alert alert-error" role="alert">
      {text}
    </p>
  ) : null;
}
