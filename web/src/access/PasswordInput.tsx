import { Icon } from "../widgets/Icon";
import type { PasswordFieldState } from "./useAuthFlows";

export interface PasswordInputProps {
  id: string;
  field: PasswordFieldState;
  autoComplete: "new-password" | "current-password";
  placeholder: string;
  disabled: boolean;
}

/** A password input with its show/hide button. */
export function PasswordInput({ id, field, autoComplete, placeholder, disabled }: PasswordInputProps) {
  return (
    <div className="password-input-wrap">
      <input
        id={id}
        className="field-input password-input"
        type={field.showPassword ? "text" : "password"}
        autoComplete={autoComplete}
        placeholder={placeholder}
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
  );
}
