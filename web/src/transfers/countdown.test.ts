import { act, renderHook } from "@testing-library/react";
import { countdown, useDraftClock } from "./countdown";

test.each([
  // ms left, seconds, expired, fill percent
  [90_000, 90, false, 100],
  [60_000, 60, false, 100],
  [59_001, 60, false, 100],
  [59_000, 59, false, (59 / 60) * 100],
  [30_000, 30, false, 50],
  [1, 1, false, 100 / 60],
  [0, 0, true, 0],
  [-5_000, 0, true, 0],
])("%i ms before expiry: %i s", (left, seconds, expired, fillPercent) => {
  const now = 1_700_000_000_000;
  expect(countdown(now + left, now)).toEqual({ seconds, expired, fillPercent });
});

test("the first frame with a new draft reads the clock of that moment, then it ticks", () => {
  const start = 1_700_000_000_000;
  vi.useFakeTimers({ now: start, toFake: ["Date", "setInterval", "clearInterval"] });
  try {
    const frames: number[] = [];
    const { rerender } = renderHook(({ draft }) => frames.push(useDraftClock(draft)), {
      initialProps: { draft: null as object | null },
    });
    // Ten minutes with no draft and no tick: a clock kept from then would add 600 s.
    vi.setSystemTime(start + 600_000);
    rerender({ draft: {} });
    expect(frames.slice(1)).toEqual(frames.slice(1).map(() => start + 600_000));
    act(() => void vi.advanceTimersByTime(500));
    expect(frames.at(-1)).toBe(start + 600_500);
  } finally {
    vi.useRealTimers();
  }
});
