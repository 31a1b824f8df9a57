import { useEffect, useState } from "react";

/** Seconds a draft may still be confirmed in, and the share of a minute left, by the page clock. */
export function countdown(expiresAt: number, nowMs: number) {
  const seconds = Math.max(0, Math.ceil((expiresAt - nowMs) / 1000));
  return {
    seconds,
    expired: seconds === 0,
    fillPercent: Math.min(100, Math.max(0, (seconds / 60) * 100)),
  };
}

const TICK_MS = 500;

/** The page clock, read every 500 ms while `draft` is set; restarted when it changes. The first
 *  frame with a new draft reads the clock at once, never the time of an earlier draft. */
export function useDraftClock(draft: unknown): number {
  const [tick, setTick] = useState(() => ({ draft, nowMs: Date.now() }));
  useEffect(() => {
    if (!draft) return;
    const timer = setInterval(() => setTick({ draft, nowMs: Date.now() }), TICK_MS);
    return () => clearInterval(timer);
  }, [draft]);
  return tick.draft === draft ? tick.nowMs : Date.now();
}
