import type { FormEvent } from "react";
import { AuthFrame } from "../app/AuthFrame";
import type { BusyAction } from "../app/busy";
import type { StatusBanner, Theme } from "../core/types";
import { InlineBanner } from "./InlineBanner";
import { PasswordForm } from "./PasswordForm";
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
          <PasswordForm
            id="unlock-password"
            label="Пароль"
            placeholder="Введите пароль"
            field={field}
            busyAction={busyAction}
            flow="unlock"
            submitText="Разблокировать"
            busyText="Открытие…"
            onSubmit={onUnlock}
          />
        </>
      )}
    </AuthFrame>
  );
}
