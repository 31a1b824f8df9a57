// Figures for an update download with long release notes, printed, never asserted:
//   ZARVO_PRESET=<build> testing/e2e/lib/netns.sh node testing/e2e/measure-update.mjs \
//     [runs] [notes bytes] [archive bytes]
// The wallet of build/<build> (ZARVO_APP to name another program of that build), installed in a
// temporary folder, finds the local backend's feed offering a release with that much notes
// (default 1,000,000 bytes) and an archive of that many random bytes (default 4 MiB) whose
// signature cannot verify. Each run asks the page to install it: the whole archive downloads,
// one "updater-state" event a chunk, and is then refused. Per run:
// - the time from the page's call to its refusal;
// - the PSS growth of the wallet's own process and of its web process since before the first
//   run, one second after the refusal.
// The build needs automation and the test backend (the `demo` preset with ZARVO_AUTOMATION=ON;
// an optimised one gives the figures worth quoting). The backend listens on the build's fixed
// port, hence the network namespace of lib/netns.sh.

import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

import { tempDir, until } from './lib/harness.mjs';
import { processTree, pss } from './lib/procs.mjs';
import { APP_BINARY, BACKEND_PORT, PAGE_READY, startBackend, startWallet } from './lib/wallet.mjs';

const runs = Number(process.argv[2] ?? 3);
const notesBytes = Number(process.argv[3] ?? 1_000_000);
const archiveBytes = Number(process.argv[4] ?? 4 << 20);
const SETTLE_MS = 1000;
const TARGET = 'linux-x86_64';

const root = tempDir('zarvo-measure-update-');
// The install folder and the temporary directory the wallet uses share a file system.
const tmp = path.join(root, 'tmp');
const installDir = path.join(root, 'install');
fs.mkdirSync(tmp);
fs.mkdirSync(installDir);
const copied = spawnSync('cp', ['-a', '-T', path.resolve(APP_BINARY, '../../..'), path.join(installDir, 'Zarvo.app')]);
if (copied.status !== 0) throw new Error(`cannot copy the bundle of ${APP_BINARY}`);

const updates = path.join(root, 'updates');
fs.mkdirSync(path.join(updates, 'zarvo'), { recursive: true });
fs.writeFileSync(path.join(updates, 'zarvo', 'big.tar.gz'), crypto.randomBytes(archiveBytes));
const line = 'Исправлены ошибки и улучшена работа кошелька.\n';
const notes = line.repeat(Math.ceil(notesBytes / Buffer.byteLength(line))).slice(0, notesBytes);
fs.writeFileSync(path.join(updates, 'zarvo', 'latest.json'), JSON.stringify({
  version: '99.0.0',
  notes,
  pub_date: '2026-01-01T00:00:00Z',
  channel: 'stable',
  platforms: {
    [TARGET]: {
      url: `https://localhost:${BACKEND_PORT}/desktop-updates/zarvo/big.tar.gz`,
      signature: crypto.randomBytes(160).toString('base64'),
    },
  },
}));

const backend = await startBackend(['--updates', updates]);
const wallet = await startWallet({ env: { TMPDIR: tmp, ZARVO_APP_DATA: path.join(root, 'data') } });
try {
  const app = await wallet.env.launch({
    binary: path.join(installDir, 'Zarvo.app/Contents/MacOS', path.basename(APP_BINARY)),
    ready: PAGE_READY,
    timeoutMs: 60000,
  });
  const invoke = (command) => app.evaluate(`window.__ZARVO__.invoke('${command}', {}).catch((e) => e)`);
  // The page's own check, 10 s after start; the next one is hours away, so none overlaps a run.
  await until(async () => (await invoke('updater_state')).status === 'available',
    { timeoutMs: 60000, everyMs: 500, what: "the page's first check" });

  const pid = app.pid();
  const memory = () => {
    const web = processTree(pid).filter((p) => p !== pid
      && fs.readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces'));
    return { app: pss([pid]).kib, web: pss(web).kib };
  };
  const start = memory();
  const rows = [];
  for (let i = 0; i < runs; i += 1) {
    const done = await app.evaluate(`(async () => {
      const t = performance.now();
      const answer = await window.__ZARVO__.invoke('updater_install', {}).catch((e) => e);
      return { ms: performance.now() - t, answer };
    })()`);
    if (done.answer?.code !== 'UPDATE_DOWNLOAD_FAILED') throw new Error(`unexpected answer ${JSON.stringify(done.answer)}`);
    await delay(SETTLE_MS);
    const now = memory();
    const state = await invoke('updater_state');
    const row = { ms: done.ms, app: (now.app - start.app) / 1024, web: (now.web - start.web) / 1024 };
    rows.push(row);
    console.log(`run ${i + 1}: ${row.ms.toFixed(0)} ms for ${state.downloaded} bytes; growth since the start: `
      + `wallet ${row.app.toFixed(1)} MiB, web process ${row.web.toFixed(1)} MiB`);
  }
  const middle = (f) => rows.map(f).sort((a, b) => a - b)[Math.floor(rows.length / 2)];
  console.log(`\n${APP_BINARY}: notes ${notesBytes} bytes, archive ${archiveBytes} bytes; median of ${rows.length} runs: `
    + `${middle((r) => r.ms).toFixed(0)} ms; after the last run the wallet had grown by ${rows.at(-1).app.toFixed(1)} MiB `
    + `and its web process by ${rows.at(-1).web.toFixed(1)} MiB (PSS)`);
} finally {
  await wallet.stop();
  await backend.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
