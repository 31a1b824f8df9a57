import type { ReactNode } from "react";
import type { Theme } from "../core/types";
import { Brand } from "./Brand";
import { ThemeToggle } from "./ThemeToggle";

export interface AuthFrameProps {
  theme: Theme;
  onTheme: () => void;
  title: string;
  description?: ReactNode;
  /** Controls shown in the top bar before the theme switch. */
  actions?: ReactNode;
  cardRole?: "status" | "alert";
  children?: ReactNode;
  /** Placed after the card, such as a dialog. */
  after?: ReactNode;
}

/** The centred card that every access screen and both start screens share. */
export function AuthFrame({
  theme,
  onTheme,
  title,
  description,
  actions,
  cardRole,
  children,
  after,
}: AuthFrameProps) {
  const toggle = <ThemeToggle theme={theme} onTheme={onTheme} />;
  return (
    <main className="app-shell auth-shell">
      <div
        className="auth-card"
        role={cardRole}
        aria-live={cardRole === "status" ? "polite" : undefined}
      >
        <div className="auth-card-topbar">
          <Brand />
          {actions ? (
            <div className="topbar-inline-actions">
              {actions}
              {toggle}
            </div>
          ) : (
            toggle
          )}
        </div>
        <h1 className="auth-title" tabIndex={-1}>
          {title}
        </h1>
        {description !== undefined && <p className="auth-desc">{description}</p>}
        {children}
      </div>
      {after}
    </main>
  );
}
