import { useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import { useWalletStore } from "../core/storeContext";
import { Brand } from "../app/Brand";
import { ThemeToggle } from "../app/ThemeToggle";
import { Icon } from "../widgets/Icon";
import type { IconName } from "../widgets/Icon";
import type { Theme } from "../core/types";
import { shortAddress } from "../core/format";

export type Section = "portfolio" | "history" | "market";

export interface WorkspaceShellProps {
  section: Section;
  onSectionChange: (section: Section) => void;
  pendingCount?: number;
  address?: string | null;
  syncError?: string | null;
  lastSyncAt?: number | null;
  busy: boolean;
  theme: Theme;
  onTheme: () => void;
  onRefresh: () => void;
  onLock: () => void;
  alerts?: ReactNode[] | null;
  children: ReactNode;
}

const SECTIONS: { section: Section; icon: IconName; label: string }[] = [
  { section: "portfolio", icon: "portfolio", label: "Портфель" },
  { section: "history", icon: "history", label: "Операции" },
  { section: "market", icon: "market", label: "Биржа" },
];

function syncText(syncError: string | null | undefined, busy: boolean, lastSyncAt?: number | null) {
  if (syncError) return "Нет связи с сервером";
  if (busy) return "Синхронизация…";
  if (typeof lastSyncAt === "number" && Number.isFinite(lastSyncAt) && lastSyncAt !== 0) {
    const time = new Date(lastSyncAt).toLocaleTimeString("ru-RU", {
      hour: "2-digit",
      minute: "2-digit",
    });
    return `Синхронизировано · ${time}`;
  }
  return "Синхронизировано";
}

/** The frame both workspaces share: sidebar, top bar with the sync state, alerts and content. */
export function WorkspaceShell({
  section,
  onSectionChange,
  pendingCount = 0,
  address,
  syncError,
  lastSyncAt,
  busy,
  theme,
  onTheme,
  onRefresh,
  onLock,
  alerts,
  children,
}: WorkspaceShellProps) {
  const dot = syncError ? "dot-warn" : busy ? "dot-busy" : "dot-ok";
  return (
    <div className="app-shell ll-workspace">
      <aside className="ll-sidebar" aria-label="Меню кошелька">
        <div className="ll-sidebar-brand">
          <Brand />
        </div>
        <nav className="ll-nav" aria-label="Разделы приложения">
          {SECTIONS.map(({ section: target, icon, label }) => {
            const current = target === section;
            return (
              <button
                key={target}
                type="button"
                className={`ll-nav-item${current ? " active" : ""}`}
                aria-current={current ? "page" : undefined}
                onClick={() => onSectionChange(target)}
              >
                <Icon name={icon} />
                <span>{label}</span>
                {target === "history" && pendingCount > 0 && (
                  <span className="ll-nav-pill ll-nav-pill-pending">{pendingCount}</span>
                )}
              </button>
            );
          })}
        </nav>
        <div className="ll-sidebar-footer">{address && <AccountChip address={address} />}</div>
      </aside>
      <div className="ll-stage">
        <header className="ll-topbar">
          <div className="ll-sync-bar">
            <span className="ll-sync-status" role="status" aria-live="polite">
              <span className={`ll-sync-dot ${dot}`} aria-hidden="true" />
              {syncText(syncError, busy, lastSyncAt)}
            </span>
            <button type="button" className="ll-sync-refresh" disabled={busy} onClick={onRefresh}>
              <Icon name="refresh" className={busy ? "icon-spin" : ""} />
              Обновить
            </button>
          </div>
          <div className="ll-topbar-actions">
            <ThemeToggle theme={theme} onTheme={onTheme} />
            <button
              type="button"
              className="btn btn-subtle btn-sm"
              disabled={busy}
              onClick={onLock}
            >
              <Icon name="lock" />
              Заблокировать
            </button>
          </div>
        </header>
        <main className="ll-main">
          {alerts && alerts.length > 0 && <div className="ll-alerts">{alerts}</div>}
          {children}
        </main>
      </div>
    </div>
  );
}

type CopyFeedback = "idle" | "copied" | "failed";

const TIP_MS = 2000;

/** The shortened address with its copy button and a live tip that is announced on every copy. */
function AccountChip({ address }: { address: string }) {
  const store = useWalletStore();
  const [feedback, setFeedback] = useState<CopyFeedback>("idle");
  const [tip, setTip] = useState("");
  const lastTip = useRef("");
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(timer.current);
    };
  }, []);

  const copy = async () => {
    let result: CopyFeedback = "copied";
    try {
      await store.copyAddress();
    } catch {
      result = "failed";
    }
    if (!mounted.current) return;
    clearTimeout(timer.current);
    let text = result === "copied" ? "Скопировано" : "Не скопировано";
    // Two equal results in a row must still change the live region to be announced again.
    if (text === lastTip.current) text += " ";
    lastTip.current = text;
    setFeedback(result);
    setTip(text);
    timer.current = setTimeout(() => {
      setFeedback("idle");
      setTip("");
    }, TIP_MS);
  };

  const tipClass =
    feedback === "idle" ? "" : feedback === "failed" ? " is-visible is-failed" : " is-visible";
  return (
    <div className="ll-account-chip">
      <div className="ll-account-chip-info">
        <span className="ll-account-chip-addr">{shortAddress(address)}</span>
        <span className={`ll-copy-tip${tipClass}`} role="status">
          {tip}
        </span>
      </div>
      <button
        type="button"
        className="btn-icon ll-chip-copy"
        aria-label="Скопировать адрес кошелька"
        title="Скопировать адрес"
        data-copied={feedback === "copied" ? "" : undefined}
        data-failed={feedback === "failed" ? "" : undefined}
        onClick={() => void copy()}
      >
        <Icon name={feedback === "copied" ? "check" : "copy"} />
      </button>
    </div>
  );
}
