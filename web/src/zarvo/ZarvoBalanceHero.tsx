import type { MouseEvent } from "react";
import { Icon } from "../widgets/Icon";
import { formatUnits4 } from "./format";

export interface ZarvoBalanceHeroProps {
  balance: string | null;
  hideBalance: boolean;
  onToggleHide: () => void;
  canReceive: boolean;
  canSend: boolean;
  activePending: boolean;
  onReceive: (event: MouseEvent<HTMLButtonElement>) => void;
  onSend: (event: MouseEvent<HTMLButtonElement>) => void;
}

/** The private-token balance card with the hide toggle and the send and receive buttons. */
export function ZarvoBalanceHero({
  balance,
  hideBalance,
  onToggleHide,
  canReceive,
  canSend,
  activePending,
  onReceive,
  onSend,
}: ZarvoBalanceHeroProps) {
  return (
    <section className="ll-card ll-portfolio-hero" aria-labelledby="overview-title">
      <div className="ll-hero-top">
        <div>
          <div className="ll-hero-label-row">
            <h1 id="overview-title" className="ll-hero-title" tabIndex={-1}>
              Баланс
            </h1>
            <button
              type="button"
              className="btn-icon ll-eye-btn"
              aria-label={hideBalance ? "Показать сумму баланса" : "Скрыть сумму баланса"}
              title={hideBalance ? "Показать сумму" : "Скрыть сумму"}
              onClick={onToggleHide}
            >
              <Icon name={hideBalance ? "eyeOff" : "eye"} />
            </button>
          </div>
          <div className="ll-hero-balance">
            {hideBalance ? "••••••" : formatUnits4(balance)} <span className="ll-hero-unit">Z</span>
          </div>
          {activePending && (
            <div className="ll-hero-submeta">
              <span className="ll-meta-pending">Перевод обрабатывается…</span>
            </div>
          )}
        </div>
        <div className="ll-hero-actions">
          <button
            type="button"
            className="btn btn-primary ll-action-pill"
            disabled={!canSend}
            onClick={onSend}
          >
            <Icon name="send" />
            Отправить
          </button>
          <button
            type="button"
            className="btn btn-secondary ll-action-pill"
            disabled={!canReceive}
            onClick={onReceive}
          >
            <Icon name="receive" />
            Получить
          </button>
        </div>
      </div>
    </section>
  );
}
