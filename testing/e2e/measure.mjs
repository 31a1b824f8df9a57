// Figures for the window shell under Xvfb, printed, never asserted:
//   node testing/e2e/measure.mjs [fixture binary] [runs]
// session start (new session to page ready), a click with its native reply, a screenshot.

import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { REPO, start, tempDir } from './lib/harness.mjs';

const binary = process.argv[2] ?? path.join(REPO, 'build/dev/shell/shell_fixture');
const runs = Number(process.argv[3] ?? 10);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function timed(action) {
  const t0 = performance.now();
  await action();
  return performance.now() - t0;
}

const env = await start();
try {
  const starts = [];
  let app;
  for (let i = 0; i < runs; i += 1) {
    if (app) {
      await app.session.closeWindow().catch(() => {});
      await app.waitForExit();
    }
    starts.push(await timed(async () => {
      app = await env.launch({ binary, args: [`--data-dir=${tempDir()}`] });
    }));
  }
  const button = await app.findByRole('button', 'Echo');
  const clicks = [];
  for (let i = 0; i < runs * 5; i += 1) {
    clicks.push(await timed(async () => {
      await app.click(button);
      await app.evaluate('window.testPage.lastEcho()');
    }));
  }
  const raw = [];
  const painted = [];
  for (let i = 0; i < runs * 2; i += 1) {
    raw.push(await timed(() => app.session.cmd('GET', '/screenshot')));
    painted.push(await timed(() => app.session.screenshot()));
  }
  const ms = (v) => `${median(v).toFixed(1)} ms`;
  console.log(`binary: ${binary}`);
  console.log(`session with app start to page ready, median of ${starts.length}: ${ms(starts)}`);
  console.log(`click and its native reply, median of ${clicks.length}: ${ms(clicks)}`);
  console.log(`screenshot, median of ${raw.length}: ${ms(raw)} (after a painted frame: ${ms(painted)})`);
  await app.session.closeWindow().catch(() => {});
  await app.waitForExit();
} finally {
  await env.stop();
}
