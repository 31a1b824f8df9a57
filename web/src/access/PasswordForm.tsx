import type { FormEvent } from "react";
import type { BusyAction } from "../app/busy";
import { PasswordField } from "./PasswordField";
import type { PasswordFieldState } from "./useAuthFlows";

export interface PasswordFormProps {
  id: string;
  label: string;
  placeholder: string;
  field: PasswordFieldState;
  busyAction: BusyAction;
  /** The busy name of this form's own flow, under which the button reads `busyText`. */
  flow: string;
  submitText: string;
  busyText: string;
  onSubmit: (event: FormEvent) => void;
}

/** An existing password and the button that uses it: restoring a backup, unlocking. */
export function PasswordForm({
  id,
  label,
  placeholder,
  field,
  busyAction,
  flow,
  submitText,
  busyText,
  onSubmit,
}: PasswordFormProps) {
  const busy = busyAction !== null;
  return (
    <form className="form-stack" noValidate onSubmit={onSubmit}>
      <PasswordField
        id={id}
        label={label}
        field={field}
        autoComplete="current-password"
        placeholder={placeholder}
        disabled={busy}
      />
      <button type="submit" className="btn btn-primary btn-block" disabled={busy}>
        {busyAction === flow ? busyText : submitText}
      </button>
    </form>
  );
}
