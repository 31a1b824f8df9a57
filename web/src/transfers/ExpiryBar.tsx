import { useId } from "react";
import { countdown } from "./countdown";

interface ExpiryBarProps {
  expiresAt: number;
  nowMs: number;
  /** The text before the seconds, e.g. "Подтвердите в течение ". */
  lead: string;
  expiredText: string;
}

/** The draft countdown: seconds left with a shrinking bar, then the expiry notice. */
export function ExpiryBar({ expiresAt, nowMs, lead, expiredText }: ExpiryBarProps) {
  const timerId = useId();
  const { seconds, expired, fillPercent } = countdown(expiresAt, nowMs);
  if (expired) {
    return (
      <div className="expiry-bar expiry-expired" role="alert">
        {expiredText}
      </div>
    );
  }
  return (
    <div className="expiry-bar">
      <div className="expiry-bar-row">
        <span id={timerId} role="timer">
          {`${lead}${seconds} сек.`}
        </span>
      </div>
      <div
        className="expiry-progress-track"
        role="progressbar"
        aria-labelledby={timerId}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(fillPercent)}
      >
        {/* The page's one inline style: the fill follows the clock. */}
        <div className="expiry-progress-fill" style={{ width: `${fillPercent}%` }} />
      </div>
    </div>
  );
}
