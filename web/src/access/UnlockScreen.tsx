import type { FormEvent } from "react";
import { AuthFrame } from "../app/AuthFrame";
import type { BusyAction } from "../app/busy";
import type { StatusBanner, Theme } from "../core/types";
import { InlineBanner } from "./InlineBanner";
import { PasswordInput } from "./PasswordInput";
import type { PasswordFieldState } from "./useAuthFlows";

export interface UnlockScreenProps extends PasswordFieldState {
  theme: Theme;
  onTheme: () => void;
  locked: boolean;
  busyAction: BusyAction;
  statusBanner: StatusBanner | null;
  onUnlock: (event: FormEvent) => void;
}

/** The password form; without it while the sign-in after an unlock runs. */
export function UnlockScreen(props: UnlockScreenProps) {
  const { theme, onTheme, locked, busyAction, statusBanner, onUnlock } = props;
  const { password, showPassword, onPasswordChange, onTogglePassword } = props;
  const field = { password, showPassword, onPasswordChange, onTogglePassword };
  return (
    <AuthFrame theme={theme} onTheme={onTheme} title={locked ? "Вход в кошелёк" : "Открытие…"}>
      {locked && (
        <>
          <InlineBanner banner={statusBanner} />
          <form className="form-stack" noValidate onSubmit={onUnlock}>
            <div className="field-group">
              <div className="field-label-row">
                <label className="field-label" htmlFor="unlock-password">
                  Пароль
                </label>
              </div>
              <PasswordInput
                id="unlock-password"
                field={field}
                autoComplete="current-password"
                placeholder="Введите пароль"
                disabled={busyAction !== null}
              />
            </div>
            <button type="submit" className="btn btn-primary btn-block" disabled={busyAction !== null}>
              {busyAction === "unlock" ? "Открытие…" : "Разблокировать"}
            </button>
          </form>
        </>
      )}
    </AuthFrame>
  );
}
