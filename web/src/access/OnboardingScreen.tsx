import { useId, type FormEvent } from "react";
import { AuthFrame } from "../app/AuthFrame";
import type { BusyAction } from "../app/busy";
import type { StatusBanner, Theme } from "../core/types";
import { CreateWalletForm } from "./CreateWalletForm";
import { InlineBanner } from "./InlineBanner";
import { PasswordForm } from "./PasswordForm";
import type { OnboardTab, PasswordFieldState } from "./useAuthFlows";

export interface OnboardingScreenProps extends PasswordFieldState {
  theme: Theme;
  onTheme: () => void;
  tab: OnboardTab;
  onTabChange: (tab: OnboardTab) => void;
  busyAction: BusyAction;
  statusBanner: StatusBanner | null;
  confirmation: string;
  onConfirmationChange: (text: string) => void;
  onCreate: (event: FormEvent) => void;
  onImport: (event: FormEvent) => void;
}

const TABS: { tab: OnboardTab; label: string }[] = [
  { tab: "create", label: "Создать" },
  { tab: "import", label: "Из файла" },
];

/** The tab an arrow, Home or End key moves to from `from`, wrapping around; null for other
 *  keys. */
function tabAfterKey(from: OnboardTab, key: string): OnboardTab | null {
  const at = TABS.findIndex((item) => item.tab === from);
  const to: Record<string, number> = {
    ArrowRight: at + 1,
    ArrowLeft: at - 1,
    Home: 0,
    End: TABS.length - 1,
  };
  if (!(key in to)) return null;
  return TABS[(to[key] + TABS.length) % TABS.length].tab;
}

/** Create a wallet or restore it from a backup file. */
export function OnboardingScreen(props: OnboardingScreenProps) {
  const { theme, onTheme, tab, onTabChange, busyAction, statusBanner } = props;
  const ids = useId();
  const { password, showPassword, onPasswordChange, onTogglePassword } = props;
  const field = { password, showPassword, onPasswordChange, onTogglePassword };
  return (
    <AuthFrame theme={theme} onTheme={onTheme} title="Кошелёк Zarvo">
      <div className="segmented-tabs" role="tablist" aria-label="Способ настройки кошелька">
        {TABS.map((item) => (
          <button
            key={item.tab}
            type="button"
            role="tab"
            id={`${ids}-${item.tab}-tab`}
            aria-controls={`${ids}-panel`}
            aria-selected={tab === item.tab}
            // One stop for Tab; the arrows move between the tabs.
            tabIndex={tab === item.tab ? 0 : -1}
            className={tab === item.tab ? "seg-tab active" : "seg-tab"}
            onClick={() => onTabChange(item.tab)}
            onKeyDown={(event) => {
              const next = tabAfterKey(item.tab, event.key);
              if (next === null) return;
              event.preventDefault();
              onTabChange(next);
              document.getElementById(`${ids}-${next}-tab`)?.focus();
            }}
          >
            {item.label}
          </button>
        ))}
      </div>
      <InlineBanner banner={statusBanner} />
      <div role="tabpanel" id={`${ids}-panel`} aria-labelledby={`${ids}-${tab}-tab`}>
        {tab === "create" ? (
          <CreateWalletForm
            field={field}
            busyAction={busyAction}
            confirmation={props.confirmation}
            onConfirmationChange={props.onConfirmationChange}
            onCreate={props.onCreate}
          />
        ) : (
          <PasswordForm
            id="import-password"
            label="Пароль резервной копии"
            placeholder="Введите пароль от файла"
            field={field}
            busyAction={busyAction}
            flow="import"
            submitText="Выбрать файл и восстановить"
            busyText="Проверка файла…"
            onSubmit={props.onImport}
          />
        )}
      </div>
    </AuthFrame>
  );
}

