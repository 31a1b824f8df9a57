// Figures for the wallet application under Xvfb, printed, never asserted:
//   node testing/e2e/measure-app.mjs [binary] [runs] [idle seconds]
// Every run starts the application on a fresh data directory and, beside it, headless Chromium
// on a fresh profile loading the same built page (web/dist):
// - start: from spawning the program to the page's first "wallet_state" answer (the page marks
//   its root as ready in the render that follows it), against Chromium's first paint;
// - memory: the sum of PSS over the program and all its descendants, one second after that
//   moment, for both;
// - command round trip: 1,000 "wallet_state" calls through the bridge, timed in the page;
// - idle CPU: user and system time of all the application's processes over the idle period
//   (the one-second state ticker runs; nothing else is asked of the application).
// The binary must be built with automation (ZARVO_AUTOMATION=ON); an optimised one gives the
// figures worth quoting (e.g. `cmake --preset demo -B build/measure -DZARVO_AUTOMATION=ON`).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as delay } from 'node:timers/promises';

import { APP_BINARY, REPO, start, tempDir, until } from './lib/harness.mjs';
import { processTree, pss } from './lib/procs.mjs';

const binary = process.argv[2] ?? APP_BINARY;
const runs = Number(process.argv[3] ?? 10);
const idleSeconds = Number(process.argv[4] ?? 60);
const CHROMIUM = process.env.ZARVO_CHROMIUM ?? '/usr/bin/chromium';
const DIST = path.join(REPO, 'web/dist');
const SETTLE_MS = 1000;
const CLOCK_TICKS = 100; // USER_HZ on Linux

/// Wall-clock milliseconds, as precise as the clock gives them (comparable with a page's
/// performance.timeOrigin + performance.now()).
const wall = () => performance.timeOrigin + performance.now();

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

/// User plus system clock ticks of the processes, their ended children included.
function cpuTicks(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // utime, stime, cutime, cstime are fields 14 to 17 of the line; 3 is the first one here.
      ticks += Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]);
    } catch {
      // The process ended meanwhile.
    }
  }
  return ticks;
}

/// Serves a copy of web/dist on 127.0.0.1 (the page names its files by absolute paths, which a
/// file: address cannot resolve; a build meanwhile may empty web/dist); every request reads the
/// file from disk.
async function servePage() {
  const dir = tempDir('zarvo-measure-page-');
  fs.cpSync(DIST, dir, { recursive: true });
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml' };
  const server = http.createServer((request, response) => {
    const key = new URL(request.url, 'http://localhost').pathname;
    const file = path.join(dir, key === '/' ? 'index.html' : key);
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/index.html`,
    close: () => {
      server.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/// The DevTools protocol over the pipe Chromium opens on descriptors 3 (in) and 4 (out).
function devtools(child) {
  let nextId = 1;
  let buffer = '';
  const waiting = new Map();
  child.stdio[4].on('data', (data) => {
    buffer += data;
    for (let end = buffer.indexOf('\0'); end >= 0; end = buffer.indexOf('\0')) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      const pending = waiting.get(message.id);
      if (!pending) continue;
      waiting.delete(message.id);
      if (message.error) pending.reject(new Error(JSON.stringify(message.error)));
      else pending.resolve(message.result);
    }
  });
  return (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      child.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
}

async function stopTree(pids, child) {
  const gone = new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
  child.kill('SIGTERM');
  await Promise.race([gone, delay(5000)]);
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}

/// One Chromium start: milliseconds to first paint and PSS one second later.
async function chromiumRun(pageUrl) {
  const profile = tempDir('zarvo-measure-chromium-');
  const flags = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--remote-debugging-pipe'];
  const t0 = wall();
  const child = spawn(CHROMIUM, [...flags, pageUrl], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  try {
    const send = devtools(child);
    const target = await until(
      async () => (await send('Target.getTargets')).targetInfos.find((t) => t.type === 'page' && t.url === pageUrl),
      { what: "Chromium's page", everyMs: 5 },
    );
    const { sessionId } = await send('Target.attachToTarget', { targetId: target.targetId, flatten: true });
    // Asked again when the navigation replaces the document it was asked in.
    const painted = await until(
      () =>
        send('Runtime.evaluate', {
          expression: `location.href !== ${JSON.stringify(pageUrl)} ? null : new Promise((resolve) =>
            new PerformanceObserver((list, observer) => {
              const paint = list.getEntries().find((e) => e.name === 'first-paint');
              if (paint) { observer.disconnect(); resolve([performance.timeOrigin, performance.timeOrigin + paint.startTime]); }
            }).observe({ type: 'paint', buffered: true }))`,
          awaitPromise: true,
          returnByValue: true,
        }, sessionId).then(({ result }) => result.value, () => null),
      { what: "Chromium's first paint", everyMs: 5 },
    );
    const [origin, at] = painted;
    await delay(Math.max(0, at + SETTLE_MS - wall()));
    const memory = pss(processTree(child.pid));
    return { startMs: at - t0, navigationMs: origin - t0, memory };
  } finally {
    await stopTree(processTree(child.pid), child);
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

/// One application start with its figures.
async function appRun(env) {
  const dataDir = tempDir('zarvo-measure-data-');
  const t0 = wall();
  // Ready at once: the moment the page gets ready is taken below, in the page.
  const app = await env.launch({ binary, env: { ZARVO_APP_DATA: dataDir }, ready: 'true', timeoutMs: 30000 });
  try {
    const seen = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const first = document.documentElement.dataset.ready === '1';
      const check = () => {
        if (document.documentElement.dataset.ready === '1') {
          done({ origin: performance.timeOrigin, at: performance.timeOrigin + performance.now(), first });
        }
        else requestAnimationFrame(check);
      };
      new MutationObserver(check).observe(document.documentElement, { attributes: true });
      check();`);
    await delay(Math.max(0, seen.at + SETTLE_MS - wall()));
    const pid = app.pid();
    const memory = pss(processTree(pid));

    // The page's clock may be coarse (WebKit rounds it to a millisecond): each call is timed,
    // and so is each group of ten calls, whose mean per call is ten times finer.
    const trips = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const call = () => window.__ZARVO__.invoke('wallet_state', {});
      (async () => {
        const single = [];
        for (let i = 0; i < 1000; i += 1) {
          const t = performance.now();
          await call();
          single.push(performance.now() - t);
        }
        const grouped = [];
        for (let i = 0; i < 100; i += 1) {
          const t = performance.now();
          for (let j = 0; j < 10; j += 1) await call();
          grouped.push((performance.now() - t) / 10);
        }
        let tick = Infinity;
        for (let i = 0, last = performance.now(); i < 1e6 && tick === Infinity; i += 1) {
          const now = performance.now();
          if (now > last) tick = now - last;
        }
        return { single, grouped, tick };
      })().then(done, (e) => done({ thrown: String(e) }));`);
    if (!Array.isArray(trips.single)) throw new Error(`round trips failed: ${JSON.stringify(trips)}`);

    let idle = null;
    if (idleSeconds > 0) {
      const before = cpuTicks(processTree(pid));
      const t = performance.now();
      await delay(idleSeconds * 1000);
      const seconds = (performance.now() - t) / 1000;
      idle = (100 * (cpuTicks(processTree(pid)) - before)) / CLOCK_TICKS / seconds;
    }

    await app.session.closeWindow().catch(() => {});
    const status = await app.waitForExit();
    return { startMs: seen.at - t0, navigationMs: seen.origin - t0, late: seen.first, memory, trips, idle, status };
  } finally {
    await app.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

if (!fs.existsSync(CHROMIUM)) {
  console.error(`${CHROMIUM} is missing: apt-get install -y chromium`);
  process.exit(1);
}
const page = await servePage();
const env = await start();
const rows = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const app = await appRun(env);
    const chromium = await chromiumRun(page.url);
    rows.push({ app, chromium });
    const mib = (kib) => (kib / 1024).toFixed(1);
    console.log(
      `run ${i + 1}: app ${app.startMs.toFixed(0)} ms (page from ${app.navigationMs.toFixed(0)} ms)` +
        `${app.late ? ' (ready before the first look)' : ''}, ${mib(app.memory.kib)} MiB [${app.memory.parts.join(', ')}], ` +
        `round trip median ${median(app.trips.single).toFixed(2)} ms, p99 ${percentile(app.trips.single, 99).toFixed(2)} ms, ` +
        `in tens ${median(app.trips.grouped).toFixed(2)} ms, idle ${app.idle === null ? '-' : app.idle.toFixed(2) + ' %'}, ` +
        `exit ${app.status}; chromium ${chromium.startMs.toFixed(0)} ms (page from ${chromium.navigationMs.toFixed(0)} ms), ` +
        `${mib(chromium.memory.kib)} MiB [${chromium.memory.parts.join(', ')}]`,
    );
  }
} finally {
  await env.stop();
  page.close();
}

const pick = (f) => median(rows.map(f));
const single = rows.flatMap((r) => r.app.trips.single);
const grouped = rows.flatMap((r) => r.app.trips.grouped);
const mean = single.reduce((a, b) => a + b, 0) / single.length;
const appKib = pick((r) => r.app.memory.kib);
const chromiumKib = pick((r) => r.chromium.memory.kib);
console.log(`\nbinary: ${binary}; ${os.cpus().length} cores; medians of ${rows.length} runs`);
console.log(
  `start: app to first wallet_state answer ${pick((r) => r.app.startMs).toFixed(0)} ms ` +
    `(its page from ${pick((r) => r.app.navigationMs).toFixed(0)} ms); chromium to first paint ` +
    `${pick((r) => r.chromium.startMs).toFixed(0)} ms (its page from ${pick((r) => r.chromium.navigationMs).toFixed(0)} ms)`,
);
console.log(`memory (PSS): app ${(appKib / 1024).toFixed(1)} MiB; chromium ${(chromiumKib / 1024).toFixed(1)} MiB; ratio ${(appKib / chromiumKib).toFixed(2)}`);
console.log(
  `round trip over ${single.length} calls (page clock tick ${rows[0].app.trips.tick} ms): median ` +
    `${median(single).toFixed(2)} ms, p99 ${percentile(single, 99).toFixed(2)} ms, mean ${mean.toFixed(3)} ms; ` +
    `per call in ${grouped.length} groups of ten: median ${median(grouped).toFixed(3)} ms, p99 ${percentile(grouped, 99).toFixed(3)} ms`,
);
if (idleSeconds > 0) console.log(`idle CPU over ${idleSeconds} s: ${pick((r) => r.app.idle).toFixed(3)} % of one core`);
