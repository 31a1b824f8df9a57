import type { Theme } from "../core/types";
import { Icon } from "../widgets/Icon";

export function ThemeToggle({ theme, onTheme }: { theme: Theme; onTheme: () => void }) {
  const light = theme === "light";
  return (
    <button
      type="button"
      className="btn-icon theme-toggle-btn"
      aria-label={light ? "Включить тёмную тему" : "Включить светлую тему"}
      title={light ? "Тёмная тема" : "Светлая тема"}
      onClick={onTheme}
    >
      <Icon name={light ? "moon" : "sun"} />
    </button>
  );
}
