import { useEffect, useRef, type ReactNode } from "react";
import { AuthFrame } from "../app/AuthFrame";
import type { BusyAction } from "../app/busy";
import type { CopyStatus, Network, StatusBanner, Theme } from "../core/types";
import { dialogOpen } from "../widgets/focus";
import { Icon } from "../widgets/Icon";
import { InlineBanner } from "./InlineBanner";
import { LockButton } from "./LockButton";

export interface SignInScreenProps {
  theme: Theme;
  onTheme: () => void;
  address: string | null;
  network: Network;
  unregisteredNotice: boolean;
  accessCode: string;
  onAccessCode: (text: string) => void;
  busyAction: BusyAction;
  statusBanner: StatusBanner | null;
  copyStatus: CopyStatus;
  onLock: () => void;
  onLogin: () => void;
  onCopy: () => void;
  onReceive: (trigger: HTMLElement) => void;
  receiveDialog: ReactNode;
}

/** Sign in to the network; in organisation mode with the owner's access code. */
export function SignInScreen({
  theme,
  onTheme,
  address,
  network,
  unregisteredNotice,
  accessCode,
  onAccessCode,
  busyAction,
  statusBanner,
  copyStatus,
  onLock,
  onLogin,
  onCopy,
  onReceive,
  receiveDialog,
}: SignInScreenProps) {
  const busy = busyAction !== null;
  const codeInput = useRef<HTMLInputElement>(null);
  // The mode turns on while the failed sign-in still disables the field: focus it once enabled,
  // unless the receive dialog was opened meanwhile.
  const focusPending = useRef(false);
  useEffect(() => {
    focusPending.current = unregisteredNotice;
  }, [unregisteredNotice]);
  useEffect(() => {
    if (focusPending.current && !busy) {
      focusPending.current = false;
      if (!dialogOpen()) codeInput.current?.focus();
    }
  });
  const copied = copyStatus === "copied";
  return (
    <AuthFrame
      theme={theme}
      onTheme={onTheme}
      actions={<LockButton disabled={busyAction === "lock"} onLock={onLock} />}
      title={unregisteredNotice ? "Подключение к организации" : "Вход в сеть"}
      after={receiveDialog}
    >
      <div className="consent-box">
        <div className="consent-row">
          <span className="consent-label">Сеть</span>
          <span className="network-badge">
            <span className="network-dot" aria-hidden="true" />
            {network.name}
          </span>
        </div>
        <div className="consent-row-stack">
          <div className="address-card-header">
            <span className="consent-label">Адрес</span>
            <div className="address-actions">
              <button type="button" className="btn btn-subtle btn-xs" onClick={() => onCopy()}>
                <Icon name={copied ? "check" : "copy"} />
                {copied ? "Скопировано" : "Копировать"}
              </button>
              <button
                type="button"
                className="btn btn-subtle btn-xs"
                onClick={(event) => onReceive(event.currentTarget)}
              >
                <Icon name="qr" />
                QR
              </button>
            </div>
          </div>
          <div className="address-box">
            <code className="address-full">{address ?? "—"}</code>
          </div>
        </div>
      </div>
      <div className="field-group sign-in-code-group">
        <div className="field-label-row">
          <label className="field-label" htmlFor="organization-code">
            Код подключения
          </label>
        </div>
        {/* No maxLength: it would cut a pasted code before the white space around it is
            trimmed; the flow caps the code itself. */}
        <input
          ref={codeInput}
          id="organization-code"
          className="field-input"
          type="text"
          autoComplete="off"
          spellCheck={false}
          placeholder="Код от администратора"
          disabled={busy}
          aria-describedby={unregisteredNotice ? undefined : "organization-code-help"}
          value={accessCode}
          onChange={(event) => onAccessCode(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !busy) onLogin();
          }}
        />
        {!unregisteredNotice && (
          <p id="organization-code-help" className="field-hint sign-in-code-hint">
            Только для первого входа. Если кошелёк уже подключён, оставьте пустым.
          </p>
        )}
      </div>
      <InlineBanner banner={statusBanner} className="login-feedback" />
      <button
        type="button"
        className="btn btn-primary btn-block"
        disabled={busy}
        onClick={() => onLogin()}
      >
        {busyAction === "login" ? "Подключение…" : unregisteredNotice ? "Подключиться" : "Войти"}
      </button>
    </AuthFrame>
  );
}
