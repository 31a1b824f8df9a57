// Figures for the wallet application under Xvfb, printed, never asserted:
//   node testing/e2e/measure-app.mjs [binary] [runs] [idle seconds]
// Every run starts headless Chromium on a fresh profile loading the same built page (web/dist)
// and, interleaved with it, the application twice on fresh data directories:
// - alone, without WebDriver: start from spawning the program to its answer of the page's first
//   "wallet_state" (the program's own start trace, "ZARVO_START_TRACE", splits it into phases)
//   against Chromium's first paint; memory one second later, for both, as the sum of PSS and as
//   distinct pages (a page shared by several processes counted once), and the application's own
//   anonymous, heap and shared memory; then the idle CPU and wake-ups with the wallet locked
//   (only the one-second state ticker runs);
// - driven by WebDriver: start to the first "wallet_state" answer again, 1,000 "wallet_state" round trips timed
//   in the page, a full road against the local backend (create, back up, sign in, send, the
//   receipt to confirmed) with its peak memory, then the idle CPU signed in (the session stays
//   attached, idle).
// The binary must be built with automation (ZARVO_AUTOMATION=ON); an optimised one gives the
// figures worth quoting (e.g. `cmake --preset demo -B build/measure -DZARVO_AUTOMATION=ON`). The
// local backend listens on the build's port: run it through lib/netns.sh beside other tests.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as delay } from 'node:timers/promises';

import { APP_BINARY, REPO, start, startXvfb, tempDir, until } from './lib/harness.mjs';
import { idle, processTree, pss } from './lib/procs.mjs';

const binary = path.resolve(process.argv[2] ?? APP_BINARY);
// The road's helpers launch the wallet named here, with the local backend of its build.
process.env.ZARVO_APP = binary;
const buildDir = path.relative(path.join(REPO, 'build'), binary).split(path.sep)[0];
if (buildDir !== '..' && fs.existsSync(path.join(REPO, 'build', buildDir, 'test-backend'))) {
  process.env.ZARVO_PRESET ??= buildDir;
}
const wallet = await import('./lib/wallet.mjs');
const runs = Number(process.argv[3] ?? 10);
const idleSeconds = Number(process.argv[4] ?? 60);
const CHROMIUM = process.env.ZARVO_CHROMIUM ?? '/usr/bin/chromium';
const DIST = path.join(REPO, 'web/dist');
const SETTLE_MS = 1000;
/// Idling is measured from this long after the start: the page's first update check comes 10 s
/// after it, and the start's garbage is collected by then.
const IDLE_AFTER_MS = 15000;
const PAGE_BYTES = 4096;
const PASSWORD = 'Harbour-lantern-7-green';
const RECIPIENT = '0x000000000000000000000000000000000000dEaD';
/// The phases of the start trace, in the order they happen.
const PHASES = ['run', 'gtk', 'window', 'load', 'web-process', 'shown', 'committed',
  'command plugin:event|listen', 'command wallet_state', 'answer wallet_state'];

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

/// Whether a mapping's pages are memory of the program's own (anonymous, heap, stacks, shared
/// memory) rather than a file's.
const own = (name) => name === '' || /^\[(heap|stack|anon)/.test(name) || /^\/(memfd:|dev\/shm|SYSV)/.test(name);

/// Distinct resident pages over the processes, in KiB: each physical page counted once however
/// many processes map it (read from /proc/<pid>/pagemap, which needs root), and those of them
/// that are the program's own.
function distinctPages(pids) {
  const all = new Set();
  const mine = new Set();
  const chunk = Buffer.alloc(8 * 65536);
  for (const pid of pids) {
    let smaps;
    let fd;
    try {
      smaps = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
      fd = fs.openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue;
    }
    try {
      // Each mapping's header line is followed by its fields; only those with resident pages are
      // read.
      const mappings = [];
      for (const line of smaps.split('\n')) {
        const header = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \d+ *(.*)$/.exec(line);
        if (header) mappings.push([header[1], header[2], header[3], '0']);
        else if (line.startsWith('Rss:') && mappings.length) mappings.at(-1)[3] = line.split(/\s+/)[1];
      }
      for (const [from, to, name, rss] of mappings) {
        if (rss === '0') continue;
        const ownPages = own(name);
        for (let page = parseInt(from, 16) / PAGE_BYTES, end = parseInt(to, 16) / PAGE_BYTES; page < end;) {
          const count = Math.min(end - page, chunk.length / 8);
          const read = fs.readSync(fd, chunk, 0, count * 8, page * 8);
          for (let i = 0; i < read / 8; i += 1) {
            const high = chunk.readUInt32LE(i * 8 + 4);
            if (!(high & 0x80000000)) continue; // not present
            const frame = (high & 0x7fffff) * 2 ** 32 + chunk.readUInt32LE(i * 8);
            all.add(frame);
            if (ownPages) mine.add(frame);
          }
          page += count;
        }
      }
    } catch {
      // The process ended meanwhile.
    } finally {
      fs.closeSync(fd);
    }
  }
  return { kib: (all.size * PAGE_BYTES) / 1024, ownKib: (mine.size * PAGE_BYTES) / 1024 };
}

/// Memory of a process tree, by both measures.
const memoryOf = (pid) => {
  const pids = processTree(pid);
  return { ...pss(pids), distinct: distinctPages(pids) };
};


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
    return { startMs: at - t0, navigationMs: origin - t0, memory: memoryOf(child.pid) };
  } finally {
    await stopTree(processTree(child.pid), child);
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

/// The start trace's phases in milliseconds after `t0`, once its last phase is there.
async function tracedStart(file, t0) {
  return until(
    () => {
      if (!fs.existsSync(file)) return null;
      const marks = {};
      for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
        const space = line.indexOf(' ');
        if (space > 0) marks[line.slice(space + 1)] = Number(line.slice(0, space)) - t0;
      }
      return marks[PHASES.at(-1)] === undefined ? null : marks;
    },
    { timeoutMs: 30000, everyMs: 2, what: 'the first wallet_state answer' },
  );
}

/// One start of the application on its own, as a person starts it: no WebDriver, no automation.
async function bareRun(display) {
  const dataDir = tempDir('zarvo-measure-data-');
  const trace = path.join(dataDir, 'start-trace');
  const env = { ...process.env, DISPLAY: display, NO_AT_BRIDGE: '1', GDK_BACKEND: 'x11',
    GSETTINGS_BACKEND: 'memory', ZARVO_APP_DATA: path.join(dataDir, 'data'), ZARVO_START_TRACE: trace };
  const t0 = wall();
  const child = spawn(binary, [], { env, stdio: 'ignore' });
  try {
    const phases = await tracedStart(trace, t0);
    await delay(Math.max(0, t0 + phases[PHASES.at(-1)] + SETTLE_MS - wall()));
    const used = memoryOf(child.pid);
    await delay(Math.max(0, t0 + phases[PHASES.at(-1)] + IDLE_AFTER_MS - wall()));
    const locked = idleSeconds > 0 ? await idle(child.pid, idleSeconds) : null;
    return { startMs: phases[PHASES.at(-1)], phases, memory: used, idle: locked };
  } finally {
    await stopTree(processTree(child.pid), child);
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

/// Sends a transfer from the workspace and waits for its receipt to show it confirmed.
async function sendAndWatch(app, backend) {
  const dialog = (title) =>
    app.waitFor(`document.querySelector('.modal-card .modal-title')?.textContent === ${JSON.stringify(title)}`, { timeoutMs: 20000 });
  await app.click(await app.findByRole('button', 'Отправить'));
  await dialog('Отправить Z');
  await app.type(await wallet.byLabel(app, 'Получатель'), RECIPIENT);
  await app.type(await wallet.byLabel(app, 'Сумма'), '12,5');
  await app.click(await app.findByRole('button', 'Далее'));
  await dialog('Проверьте перевод');
  await app.click(await app.findByRole('button', 'Подтвердить'));
  await dialog('Операция');
  const status = () => app.execute("return document.querySelector('.modal-card .status-badge')?.textContent ?? null");
  for (let i = 0; i < 4 && (await status()) !== 'Подтверждён'; ++i) {
    const seen = await status();
    await backend.control('advance', {});
    await until(async () => (await status()) !== seen, { timeoutMs: 20000, what: 'the receipt to move on' });
  }
  await app.click(await app.findByRole('button', 'Закрыть окно'));
}

/// One start under WebDriver: start, round trips, the road with its peak memory, idle signed in.
async function drivenRun(backend) {
  const desktop = wallet.fakeDesktop();
  const env = await start({ env: desktop.env });
  try {
    const trace = path.join(desktop.root, 'start-trace');
    const t0 = wall();
    // Ready at once: the moment the page gets ready is taken below, in the page.
    const app = await env.launch({ binary, env: { ZARVO_START_TRACE: trace }, ready: 'true', timeoutMs: 30000 });
    const answered = (await tracedStart(trace, t0))[PHASES.at(-1)];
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
    const pid = app.pid();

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

    const peak = { kib: 0, anonKib: 0 };
    const sampler = setInterval(() => {
      const now = pss(processTree(pid));
      peak.kib = Math.max(peak.kib, now.kib);
      peak.anonKib = Math.max(peak.anonKib, now.anonKib);
    }, 200);
    try {
      await wallet.createWallet(app, PASSWORD);
      if ((await wallet.saveBackup(app)) === 'Вход в сеть') await wallet.signIn(app);
      await sendAndWatch(app, backend);
    } finally {
      clearInterval(sampler);
    }
    await delay(SETTLE_MS);
    const signedIn = idleSeconds > 0 ? await idle(pid, idleSeconds) : null;

    await app.session.closeWindow().catch(() => {});
    const status = await app.waitForExit();
    return { startMs: answered, readyMs: seen.at - t0, late: seen.first, trips, peak, idle: signedIn, status };
  } finally {
    await env.stop();
    fs.rmSync(desktop.root, { recursive: true, force: true });
  }
}

if (!fs.existsSync(CHROMIUM)) {
  console.error(`${CHROMIUM} is missing: apt-get install -y chromium`);
  process.exit(1);
}
const page = await servePage();
const xvfb = await startXvfb();
// Operations move on only when the road advances them.
const backend = await wallet.startBackend(['--demo', '--step-ms', '0', '--draft-polls', '1']);
const mib = (kib) => (kib / 1024).toFixed(1);
const idleText = (i) => (i === null ? '-' : `${i.cpu.toFixed(2)} % (run ${i.ran.toFixed(2)} %) ${i.wakeups.toFixed(1)}/s [${i.busiest.join(', ')}]`);
const rows = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const bare = await bareRun(xvfb.display);
    const chromium = await chromiumRun(page.url);
    const driven = await drivenRun(backend);
    rows.push({ bare, chromium, driven });
    console.log(
      `run ${i + 1}: alone ${bare.startMs.toFixed(0)} ms, PSS ${mib(bare.memory.kib)} MiB ` +
        `[${bare.memory.parts.join(', ')}], distinct ${mib(bare.memory.distinct.kib)} MiB, own ` +
        `${mib(bare.memory.distinct.ownKib)} MiB, idle locked ${idleText(bare.idle)}; ` +
        `chromium ${chromium.startMs.toFixed(0)} ms (page from ${chromium.navigationMs.toFixed(0)} ms), PSS ` +
        `${mib(chromium.memory.kib)} MiB, distinct ${mib(chromium.memory.distinct.kib)} MiB; ` +
        `driven ${driven.startMs.toFixed(0)} ms (ready seen at ${driven.readyMs.toFixed(0)} ms` +
        `${driven.late ? ', ready before the first look' : ''}), road peak PSS ${mib(driven.peak.kib)} MiB, ` +
        `idle signed in ${idleText(driven.idle)}, exit ${driven.status}`,
    );
  }
} finally {
  await backend.stop();
  await xvfb.stop();
  page.close();
}

const pick = (f) => median(rows.map(f));
const ratio = (a, b) => `${a.toFixed(0)} vs ${b.toFixed(0)} (${(a / b).toFixed(2)}x)`;
const single = rows.flatMap((r) => r.driven.trips.single);
const grouped = rows.flatMap((r) => r.driven.trips.grouped);
const mean = single.reduce((a, b) => a + b, 0) / single.length;
const chromiumStart = pick((r) => r.chromium.startMs);
console.log(`\nbinary: ${binary}; ${os.cpus().length} cores; load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}; medians of ${rows.length} runs`);
console.log(`memory, sum of PSS, MiB: app vs chromium ${ratio(pick((r) => r.bare.memory.kib) / 1024, pick((r) => r.chromium.memory.kib) / 1024)}`);
console.log(`memory, distinct pages, MiB: app vs chromium ${ratio(pick((r) => r.bare.memory.distinct.kib) / 1024, pick((r) => r.chromium.memory.distinct.kib) / 1024)}`);
console.log(`memory, the app's own anonymous, heap and shared pages: ${mib(pick((r) => r.bare.memory.distinct.ownKib))} MiB`);
console.log(`start to the first wallet_state answer without WebDriver, ms: app vs chromium's first paint ${ratio(pick((r) => r.bare.startMs), chromiumStart)}`);
console.log(`  phases, ms after spawn: ${PHASES.map((p) => `${p} ${pick((r) => r.bare.phases[p] ?? NaN).toFixed(0)}`).join(', ')}`);
console.log(`start to the first wallet_state answer with WebDriver, ms: app vs chromium's first paint ${ratio(pick((r) => r.driven.startMs), chromiumStart)}`);
if (idleSeconds > 0) {
  for (const [what, of] of [['locked, no WebDriver', (r) => r.bare.idle], ['signed in, WebDriver attached', (r) => r.driven.idle]]) {
    console.log(
      `idle CPU over ${idleSeconds} s, ${what}: ${pick((r) => of(r).cpu).toFixed(3)} % of one core by ticks, ` +
        `${pick((r) => of(r).ran).toFixed(3)} % by run time, ${pick((r) => of(r).wakeups).toFixed(1)} wake-ups/s`,
    );
  }
}
console.log(`peak memory during the road (create, sign in, send, receipt): sum of PSS ${mib(pick((r) => r.driven.peak.kib))} MiB, of it anonymous and shared ${mib(pick((r) => r.driven.peak.anonKib))} MiB`);
console.log(
  `round trip over ${single.length} calls (page clock tick ${rows[0].driven.trips.tick} ms): median ` +
    `${median(single).toFixed(2)} ms, p99 ${percentile(single, 99).toFixed(2)} ms, mean ${mean.toFixed(3)} ms; ` +
    `per call in ${grouped.length} groups of ten: median ${median(grouped).toFixed(3)} ms, p99 ${percentile(grouped, 99).toFixed(3)} ms`,
);
