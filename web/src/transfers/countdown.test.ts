import { countdown } from "./countdown";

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
