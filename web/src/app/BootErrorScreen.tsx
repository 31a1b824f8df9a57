import type { Theme } from "../core/types";
import { AuthFrame } from "./AuthFrame";

export interface BootErrorScreenProps {
  theme: Theme;
  onTheme: () => void;
  message: string;
  onRetry: () => void;
}

export function BootErrorScreen({ theme, onTheme, message, onRetry }: BootErrorScreenProps) {
  return (
    <AuthFrame
      theme={theme}
      onTheme={onTheme}
      cardRole="alert"
      actions={<span className="status-badge status-danger">Ошибка запуска</span>}
      title="Не удалось открыть кошелёк"
      description={message}
    >
      <button type="button" className="btn btn-primary btn-block" onClick={onRetry}>
        Повторить попытку
      </button>
    </AuthFrame>
  );
}
