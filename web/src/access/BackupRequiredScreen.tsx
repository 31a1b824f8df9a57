import { AuthFrame } from "../app/AuthFrame";
import type { BusyAction } from "../app/busy";
import type { StatusBanner, Theme } from "../core/types";
import { Icon } from "../widgets/Icon";
import { InlineBanner } from "./InlineBanner";
import { LockButton } from "./LockButton";

export interface BackupRequiredScreenProps {
  theme: Theme;
  onTheme: () => void;
  busyAction: BusyAction;
  statusBanner: StatusBanner | null;
  onLock: () => void;
  onSave: () => void;
}

/** Save the encrypted backup before going further. */
export function BackupRequiredScreen({
  theme,
  onTheme,
  busyAction,
  statusBanner,
  onLock,
  onSave,
}: BackupRequiredScreenProps) {
  const busy = busyAction !== null;
  return (
    <AuthFrame
      theme={theme}
      onTheme={onTheme}
      actions={<LockButton disabled={busy} onLock={onLock} />}
      title="Резервная копия"
      description="Сохраните зашифрованный файл кошелька отдельно от компьютера. Он понадобится вместе с паролем для восстановления доступа."
    >
      <InlineBanner banner={statusBanner} className="login-feedback" />
      <button
        type="button"
        className="btn btn-primary btn-block"
        disabled={busy}
        onClick={() => onSave()}
      >
        <Icon name="backup" />
        {busyAction === "export" ? "Сохранение…" : "Сохранить файл"}
      </button>
    </AuthFrame>
  );
}
