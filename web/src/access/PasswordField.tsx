import type { ReactNode } from "react";
import { Icon } from "../widgets/Icon";
import type { PasswordFieldState } from "./useAuthFlows";

export interface PasswordFieldProps {
  id: string;
  label: string;
  /** Shown to the right of the label. */
  aside?: ReactNode;
  /** The id of the text that describes the input, such as its strength. */
  describedBy?: string;
  field: PasswordFieldState;
  autoComplete: "new-password" | "current-password";
  placeholder: string;
  disabled: boolean;
  /** Shown under the input. */
  children?: ReactNode;
}

/** A labelled password input with its show/hide button. */
export function PasswordField({
  id,
  label,
  aside,
  describedBy,
  field,
  autoComplete,
  placeholder,
  disabled,
  children,
}: PasswordFieldProps) {
  return (
    <div className="field-group">
      <div className="field-label-row">
        <label className="field-label" htmlFor={id}>
          {label}
        </label>
        {aside}
      </div>
      <div className="password-input-wrap">
        <input
          id={id}
          className="field-input password-input"
          type={field.showPassword ? "text" : "password"}
          autoComplete={autoComplete}
          placeholder={placeholder}
          aria-describedby={describedBy}
          disabled={disabled}
          value={field.password}
          onChange={(event) => field.onPasswordChange(event.target.value)}
        />
        <button
          type="button"
          className="password-toggle-btn"
          aria-label={field.showPassword ? "Скрыть пароль" : "Показать пароль"}
          onClick={field.onTogglePassword}
        >
          <Icon name={field.showPassword ? "eyeOff" : "eye"} />
        </button>
      </div>
      {children}
    </div>
  );
}
