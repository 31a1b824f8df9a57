import type { Theme } from "../core/types";
import { AuthFrame } from "./AuthFrame";

export function BootScreen({ theme, onTheme }: { theme: Theme; onTheme: () => void }) {
  return (
    <AuthFrame
      theme={theme}
      onTheme={onTheme}
      cardRole="status"
      title="Запуск кошелька…"
      description="Открываем защищённое хранилище на этом устройстве."
    />
  );
}
