// The wallet started as a person starts it, without automation, on a fresh account: an empty home
// and no XDG variables. It makes its default data directory with the missing levels above it,
// owner-only, and holds the directory's lock, so a second start on it ends at once. The demo's
// data directory (scripts/demo-env.sh, as scripts/run sets it) is another: the demo runs beside.

import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { APP_BINARY, REPO, startXvfb, tempDir, until } from './lib/harness.mjs';

const IDENTIFIER = 'ru.brastelo.zarvo';
const BUSY_STATUS = 101;

/// True when someone else holds the lock file: `flock -n` cannot take it.
const held = (file) => fs.existsSync(file) && spawnSync('flock', ['-n', file, 'true']).status === 1;

const mode = (dir) => (fs.statSync(dir).mode & 0o777).toString(8);

/// The data directory scripts/run gives the demo built in `buildDir`.
const demoDataDir = (buildDir) =>
  execFileSync('bash', ['-c', 'source scripts/demo-env.sh "$1" && printf %s "$ZARVO_APP_DATA"', '-', buildDir],
    { cwd: REPO, encoding: 'utf8' });

let xvfb;
const running = [];

/// The program with nothing of this environment but what a desktop session gives it, plus `env`.
function startWallet(home, env = {}) {
  const sanitizers = Object.fromEntries(Object.entries(process.env).filter(([k]) => /^(A|UB|L)SAN_OPTIONS$/.test(k)));
  const child = spawn(APP_BINARY, [], {
    env: { PATH: process.env.PATH, HOME: home, DISPLAY: xvfb.display, NO_AT_BRIDGE: '1', GDK_BACKEND: 'x11',
      GSETTINGS_BACKEND: 'memory', ...sanitizers, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const run = { child, log: '' };
  child.stderr.on('data', (d) => (run.log += d));
  run.exit = new Promise((resolve) => child.once('exit', (status, signal) => resolve({ status, signal })));
  running.push(run);
  return run;
}

/// Waits until `run` holds `lock`; fails with its log if it ends first.
async function holding(run, lock) {
  await until(() => {
    if (run.child.exitCode !== null || run.child.signalCode !== null) throw new Error(`the wallet ended: ${run.log}`);
    return held(lock);
  }, { timeoutMs: 60000, everyMs: 50, what: `the lock ${lock}` });
}

before(async () => {
  xvfb = await startXvfb();
});

after(async () => {
  await xvfb?.stop();
});

test('a fresh account starts the wallet, which holds its default directory; the demo runs beside it', async () => {
  const root = tempDir('zarvo-startup-');
  const home = path.join(root, 'home');
  fs.mkdirSync(home, { mode: 0o755 });
  const dataDir = path.join(home, '.local/share', IDENTIFIER);
  const lock = path.join(dataDir, 'wallet.lock');
  try {
    const first = startWallet(home);
    await holding(first, lock);
    for (const level of [path.join(home, '.local'), path.join(home, '.local/share'), dataDir]) {
      assert.equal(mode(level), '700', level);
    }
    assert.equal(mode(home), '755', 'an existing level is left as it is');

    const second = startWallet(home);
    const { status } = await second.exit;
    assert.equal(status, BUSY_STATUS, second.log);
    assert.match(second.log, /APP_DATA_BUSY/);

    // The demo on the same account, with the data directory scripts/run gives it.
    const demoBuild = path.join(root, 'build-demo');
    fs.mkdirSync(demoBuild);
    const demoDir = demoDataDir(demoBuild);
    assert.notEqual(path.resolve(demoDir), path.resolve(dataDir));
    const demo = startWallet(home, { ZARVO_APP_DATA: demoDir });
    await holding(demo, path.join(demoDir, 'wallet.lock'));
    assert.ok(held(lock), 'the first wallet still holds its own directory');
    assert.deepEqual(fs.readdirSync(path.join(home, '.local/share')), [IDENTIFIER]);
  } finally {
    for (const run of running) run.child.kill('SIGTERM');
    await Promise.all(running.map((run) => run.exit));
    fs.rmSync(root, { recursive: true, force: true });
  }
});
