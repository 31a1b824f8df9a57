import type { FormEvent } from "react";
import type { BusyAction } from "../app/busy";
import { passwordStrength } from "./passwordRules";
import { PasswordField } from "./PasswordField";
import type { PasswordFieldState } from "./useAuthFlows";

export interface CreateWalletFormProps {
  field: PasswordFieldState;
  busyAction: BusyAction;
  confirmation: string;
  onConfirmationChange: (text: string) => void;
  onCreate: (event: FormEvent) => void;
}

/** New password with its strength meter and confirmation. */
export function CreateWalletForm({
  field,
  busyAction,
  confirmation,
  onConfirmationChange,
  onCreate,
}: CreateWalletFormProps) {
  const busy = busyAction !== null;
  const strength = passwordStrength(field.password);
  const matches = field.password !== "" && field.password === confirmation;
  return (
    <form className="form-stack" noValidate onSubmit={onCreate}>
      <PasswordField
        id="create-password"
        label="Пароль"
        aside={
          <span id="create-password-strength" className={`field-counter counter-${strength.tone}`}>
            {strength.label}
          </span>
        }
        describedBy="create-password-strength"
        field={field}
        autoComplete="new-password"
        placeholder="Не менее 12 символов"
        disabled={busy}
      >
        <div className="strength-meter" aria-hidden="true">
          {[1, 2, 3, 4].map((bar) => (
            <span
              key={bar}
              className={
                strength.level >= bar ? `strength-bar strength-${strength.tone}` : "strength-bar"
              }
            />
          ))}
        </div>
      </PasswordField>
      <div className="field-group">
        <div className="field-label-row">
          <label className="field-label" htmlFor="create-password-confirm">
            Повторите пароль
          </label>
          {confirmation !== "" && (
            <span
              id="create-password-match"
              className={`field-counter ${matches ? "counter-success" : "counter-warning"}`}
            >
              {matches ? "Совпадает" : "Не совпадает"}
            </span>
          )}
        </div>
        <input
          id="create-password-confirm"
          className="field-input"
          type={field.showPassword ? "text" : "password"}
          autoComplete="new-password"
          placeholder="Ещё раз"
          aria-describedby={confirmation !== "" ? "create-password-match" : undefined}
          disabled={busy}
          value={confirmation}
          onChange={(event) => onConfirmationChange(event.target.value)}
        />
      </div>
      <p className="field-hint">Запишите пароль — без него доступ к кошельку не восстановить.</p>
      <button type="submit" className="btn btn-primary btn-block" disabled={busy}>
        {busyAction === "create" ? "Создание…" : "Создать кошелёк"}
      </button>
    </form>
  );
}
