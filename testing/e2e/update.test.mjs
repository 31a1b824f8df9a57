// The updater end to end under Xvfb: the real application, installed in a temporary folder as the
// build's version, finds the local backend's feed offering the next version (the second
// application of the build, signed with the build's test update key), refuses a tampered archive,
// puts itself back when a signed archive's program cannot start, then downloads, installs and
// restarts into the signed one, which reports the new version.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { expectAccessible } from './lib/axe.mjs';
import { expectUpdateTrigger } from './lib/wallet.mjs';
import { REPO, start, tempDir, until } from './lib/harness.mjs';

const setting = (name, fallback) => process.env[name] ?? fallback;
const BUILD = path.join(REPO, 'build', setting('ZARVO_PRESET', 'dev'));
const APP = setting('ZARVO_APP', path.join(BUILD, 'app/Zarvo.app/Contents/MacOS/zarvo'));
const NEXT_APP = setting('ZARVO_NEXT_APP', path.join(BUILD, 'app/next/Zarvo.app/Contents/MacOS/zarvo'));
const VERSION = setting('ZARVO_VERSION', '0.3.0');
const NEXT_VERSION = setting('ZARVO_NEXT_VERSION', '0.3.1');
const KEY_DIR = setting('ZARVO_UPDATE_KEY_DIR', path.join(BUILD, 'test-update-key'));
const CERTS = setting('ZARVO_TEST_CERTS', path.join(BUILD, 'test-backend'));
const ORIGIN = setting('ZARVO_BACKEND_ORIGIN', 'https://localhost:47831');
const BACKEND = path.join(REPO, 'testing/backend');

// The page marks itself ready once its first screen after the boot screen shows.
const READY = "document.documentElement.dataset.ready === '1'";
const ARCHIVE = `zarvo-${NEXT_VERSION}-linux-x86_64.tar.gz`;
const ARCHIVE_PATH = `/desktop-updates/zarvo/${ARCHIVE}`;

/// The bundle directory of an executable: .../Zarvo.app/Contents/MacOS/zarvo.
const bundleOf = (executable) => path.resolve(executable, '../../..');

/// Runs a program to its end and gives its output; its errors go to the test's own.
function run(program, args) {
  const done = spawnSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'], timeout: 300000 });
  assert.equal(done.status, 0, `${program} ${args.join(' ')} failed`);
  return done.stdout;
}

/// The local backend serving `updates` on the port the build compiled in.
function startBackend(updates) {
  const port = new URL(ORIGIN).port || '443';
  const [ready, pid] = run(path.join(BACKEND, 'start.sh'),
    ['--certs', CERTS, '--port', port, '--step-ms', '0', '--updates', updates]).trim().split('\n');
  const { controlPort } = JSON.parse(ready);
  const ca = fs.readFileSync(path.join(CERTS, 'ca.pem'));
  const control = (method, route, body) => new Promise((resolve, reject) => {
    const request = https.request({ host: '127.0.0.1', port: controlPort, method, path: route, ca,
      servername: 'localhost', headers: { 'content-type': 'application/json' } }, (response) => {
      let text = '';
      response.on('data', (d) => (text += d));
      response.on('end', () => (response.statusCode === 200 ? resolve(JSON.parse(text))
        : reject(new Error(`${route}: ${response.statusCode} ${text}`))));
    });
    request.on('error', reject);
    request.end(body === undefined ? undefined : JSON.stringify(body));
  });
  return { pid: Number(pid), control };
}

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

/// The inode of what a process runs, as its /proc entry resolves it.
const runningInode = (pid) => fs.statSync(`/proc/${pid}/exe`).ino;

/// The backup directories the updater left beside the bundle, with their recovery markers.
function backups(installDir) {
  return fs.readdirSync(installDir).filter((name) => name.startsWith('.zarvo-update-backup-'))
    .map((name) => {
      const marker = path.join(installDir, name, 'recovery.json');
      return { name, marker: fs.existsSync(marker) ? fs.readFileSync(marker, 'utf8') : null };
    });
}

/// Whether `pid` holds a flock, as the wallet's data directory lock is.
const holdsLock = (pid) => fs.readFileSync('/proc/locks', 'utf8').split('\n')
  .some((line) => /\bFLOCK\b/.test(line) && line.split(/\s+/)[4] === String(pid));

// Records in the page every status text and progress value the update dialog shows, so the test
// sees each step however quickly the next one replaces it.
const RECORD_DIALOG = `
  window.updateSeen = [];
  const note = () => {
    const dialog = document.querySelector('[role="dialog"]');
    const status = dialog?.querySelector('[role="status"]')?.textContent.trim() ?? null;
    const bar = dialog?.querySelector('progress');
    const entry = { status, progress: bar ? (bar.hasAttribute('value') ? bar.value : 'indeterminate') : null };
    const last = window.updateSeen[window.updateSeen.length - 1];
    if (!last || last.status !== entry.status || last.progress !== entry.progress) window.updateSeen.push(entry);
  };
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  note();`;

describe('update end to end under Xvfb', () => {
  let root;
  let installDir;
  let installed;
  let dataDir;
  let updates;
  let backend;
  let env;
  let app;
  let goodFeed;
  let goodArchive;

  const updaterState = () => app.evaluate("window.__ZARVO__.invoke('updater_state', {})");
  const dialogStatus = () =>
    app.execute("return document.querySelector('[role=dialog] [role=status]')?.textContent.trim() ?? null");
  const dialogButton = (name) => app.findByRole('button', name);
  const ended = () => new Error(`the program ended with status ${app.exitStatus()}: ${env.driver.log.slice(-4000)}`);
  const alertText = async () => {
    const [alert] = await app.findAllByRole('alert');
    return alert ? app.text(alert) : null;
  };

  before(async () => {
    root = tempDir('zarvo-update-e2e-');
    // The install folder and the temporary directory the application uses share a file system.
    const tmp = path.join(root, 'tmp');
    fs.mkdirSync(tmp);
    installDir = path.join(root, 'install');
    fs.mkdirSync(installDir);
    run('cp', ['-a', '-T', bundleOf(APP), path.join(installDir, 'Zarvo.app')]);
    installed = path.join(installDir, 'Zarvo.app/Contents/MacOS/zarvo');
    dataDir = path.join(root, 'data');

    // The signed feed, then the served archive changed by one byte after signing.
    updates = path.join(root, 'updates');
    const made = path.join(root, 'made');
    run(path.join(BACKEND, 'make-feed.sh'), ['--bundle', bundleOf(NEXT_APP), '--version', NEXT_VERSION,
      '--key-dir', KEY_DIR, '--origin', ORIGIN, '--out', made]);
    goodFeed = made;
    goodArchive = path.join(made, 'zarvo', ARCHIVE);
    fs.cpSync(made, updates, { recursive: true });
    const tampered = fs.readFileSync(goodArchive);
    tampered[tampered.length >> 1] ^= 0x01;
    fs.writeFileSync(path.join(updates, 'zarvo', ARCHIVE), tampered);

    backend = startBackend(updates);
    env = await start({ env: { TMPDIR: tmp, ZARVO_APP_DATA: dataDir } });
    app = await env.launch({ binary: installed, ready: READY });
    await app.execute(RECORD_DIALOG);
  });

  after(async () => {
    await env?.stop();
    if (backend) process.kill(backend.pid, 'SIGTERM');
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  test('the automatic check finds the newer version; a tampered archive is refused and the build stays', async () => {
    // The page checks by itself shortly after start; the brand then offers the new version.
    const trigger = await until(async () => (await app.findAllByRole('button', `Доступна ${NEXT_VERSION}`))[0],
      { timeoutMs: 30000, what: 'the automatic check' });
    await expectUpdateTrigger(app, `Доступна ${NEXT_VERSION}`, `Доступно обновление ${NEXT_VERSION}`);
    await app.click(trigger);
    await app.findByRole('dialog', 'Обновления Zarvo');
    await app.findByText(`Установлена версия ${VERSION}`);
    await app.findByRole('heading', `Доступна версия ${NEXT_VERSION}`);
    await app.findByText('Кошелёк заблокируется, приложение обновится и перезапустится. Ключи и история останутся на этом устройстве.');

    // The dialog in both themes.
    const theme = () => app.execute('return document.documentElement.dataset.theme ?? null');
    const first = await theme();
    await app.screenshot(`update-dialog-available-${first}`);
    await expectAccessible(app, `update-dialog-available-${first}`);
    await app.click(await dialogButton('Позже'));
    const toggle = (await app.findAllByRole('button', 'Включить светлую тему'))[0]
      ?? (await app.findByRole('button', 'Включить тёмную тему'));
    await app.click(toggle);
    await until(async () => (await theme()) !== first, { what: 'the other theme' });
    await app.click(await app.findByRole('button', `Доступна ${NEXT_VERSION}`));
    await app.screenshot(`update-dialog-available-${await theme()}`);
    await expectAccessible(app, `update-dialog-available-${await theme()}`);

    const exe = runningInode(app.pid());
    await app.click(await dialogButton('Обновить и перезапустить'));
    assert.equal(await until(alertText, { timeoutMs: 60000, what: 'the refusal' }),
      'Не удалось скачать или проверить обновление. Текущая версия осталась на месте. Попробуйте снова.');
    await app.screenshot(`update-dialog-error-${await theme()}`);
    await expectAccessible(app, `update-dialog-error-${await theme()}`);

    const state = await updaterState();
    assert.equal(state.status, 'error');
    assert.equal(state.error, 'UPDATE_DOWNLOAD_FAILED');
    assert.equal(state.currentVersion, VERSION);
    assert.ok(state.downloaded > 0, 'the archive was downloaded before it was refused');
    const seen = await app.execute('return window.updateSeen');
    assert.ok(seen.some((s) => s.status?.startsWith('Скачиваем обновление')), JSON.stringify(seen));
    // Nothing on disk changed and the same program runs on.
    assert.deepEqual(fs.readdirSync(installDir), ['Zarvo.app']);
    assert.equal(runningInode(app.pid()), exe);
    assert.equal(sha256(installed), sha256(APP));
  });

  test('a signed archive whose program cannot start is put back: the build runs on with the install error', async () => {
    // The next version's program with a loader that does not exist: an x86-64 executable that
    // passes every check before the swap and that the restart cannot start.
    const broken = path.join(root, 'broken');
    fs.mkdirSync(broken);
    run('cp', ['-a', '-T', bundleOf(NEXT_APP), path.join(broken, 'Zarvo.app')]);
    const program = path.join(broken, 'Zarvo.app/Contents/MacOS/zarvo');
    const bytes = fs.readFileSync(program);
    const loader = bytes.indexOf('/lib64/ld-linux-x86-64.so.2\0');
    assert.ok(loader > 0, 'the program names its loader');
    bytes.write('9', loader + '/lib64/ld-linux-x86-64.so.'.length);
    fs.writeFileSync(program, bytes);
    const brokenFeed = path.join(root, 'broken-made');
    run(path.join(BACKEND, 'make-feed.sh'), ['--bundle', path.join(broken, 'Zarvo.app'), '--version', NEXT_VERSION,
      '--key-dir', KEY_DIR, '--origin', ORIGIN, '--out', brokenFeed]);
    fs.cpSync(brokenFeed, updates, { recursive: true });

    await app.click(await dialogButton('Проверить обновления'));
    await until(async () => (await app.findAllByRole('heading', `Доступна версия ${NEXT_VERSION}`)).length === 1,
      { timeoutMs: 30000, what: 'the offered version' });
    const pid = app.pid();
    const exe = runningInode(pid);
    await app.click(await dialogButton('Обновить и перезапустить'));
    assert.equal(await until(alertText, { timeoutMs: 120000, what: 'the install failure' }),
      'Не удалось установить обновление. Закройте другие копии приложения и повторите попытку.');

    const state = await updaterState();
    assert.equal(state.status, 'error');
    assert.equal(state.error, 'UPDATE_INSTALL_FAILED');
    assert.equal(state.currentVersion, VERSION);
    // The same process runs the same program, and the previous bundle is back in place.
    assert.equal(app.pid(), pid);
    assert.equal(runningInode(pid), exe);
    assert.equal(sha256(installed), sha256(APP));
    const found = backups(installDir);
    assert.equal(found.length, 1);
    assert.equal(found[0].marker, `{\n  "bundle": ${JSON.stringify(path.join(installDir, 'Zarvo.app'))},\n`
      + `  "offeredVersion": "${NEXT_VERSION}",\n  "phase": "restored",\n  "previousVersion": "${VERSION}"\n}`);
    assert.equal(sha256(path.join(installDir, found[0].name, 'failed-install/Contents/MacOS/zarvo')), sha256(program));
    assert.deepEqual(fs.readdirSync(installDir).sort(), [found[0].name, 'Zarvo.app']);
  });

  test('the signed archive downloads with progress, installs, and the application restarts as the new version', async () => {
    fs.cpSync(goodFeed, updates, { recursive: true });
    await app.click(await dialogButton('Проверить обновления'));
    await until(async () => (await app.findAllByRole('heading', `Доступна версия ${NEXT_VERSION}`)).length === 1,
      { timeoutMs: 30000, what: 'the offered version' });

    // The archive's answer waits until the dialog has been seen downloading; then it comes in
    // three parts, each after the first held until the bar has been read.
    const pauses = ['archive-2', 'archive-3'];
    await backend.control('POST', '/control/next', { path: ARCHIVE_PATH, method: 'GET', hold: 'archive', pauses });
    const pid = app.pid();
    const before = runningInode(pid);
    await app.execute('window.updateSeen = []');
    await app.click(await dialogButton('Обновить и перезапустить'));
    await backend.control('POST', '/control/arrived', { hold: 'archive' });
    // The request has reached the backend; the page shows it once the host's event has come.
    await app.waitFor('document.querySelector(\'[role="dialog"] progress[aria-label="Скачивание обновления"]\')');
    assert.equal(await app.execute("return document.querySelector('[role=dialog] .btn-primary').disabled"), true);
    assert.equal(await app.execute("return document.querySelector('[role=dialog] .btn-subtle').disabled"), true);
    await app.screenshot('update-dialog-downloading');
    await expectAccessible(app, 'update-dialog-downloading');
    await backend.control('POST', '/control/release', { hold: 'archive' });

    // While the backend holds after a part, the bar stands at that part's end: read there, and
    // painted (a screenshot waits for the paint), before the next part comes. The last part's
    // 100 % may give way to the install within one frame; these two cannot.
    const size = fs.statSync(goodArchive).size;
    const bar = () => app.execute(
      "const b = document.querySelector('[role=dialog] progress'); return b?.hasAttribute('value') ? b.value : null");
    for (const [index, pause] of pauses.entries()) {
      await backend.control('POST', '/control/arrived', { hold: pause });
      const sent = Math.floor((size * (index + 1)) / (pauses.length + 1));
      const percent = Math.round((sent * 100) / size);
      await until(async () => (await updaterState()).downloaded === sent, { timeoutMs: 60000, what: `${sent} bytes` });
      await until(async () => (await bar()) === percent, { timeoutMs: 5000, what: `the bar at ${percent}` }).catch(() => {});
      assert.equal(await bar(), percent, `the bar while the backend holds after ${sent} of ${size} bytes`);
      await app.screenshot(`update-dialog-downloading-${index + 1}`);
      assert.equal(await bar(), percent);
      await backend.control('POST', '/control/release', { hold: pause });
    }

    // What the dialog shows until the restart takes the page away.
    let seen = [];
    await until(async () => {
      try {
        seen = await app.session.cmd('POST', '/execute/sync', { script: 'return window.updateSeen', args: [] },
          { timeoutMs: 2000 });
      } catch {
        return true;
      }
      return seen.some((s) => s.status?.startsWith('Устанавливаем обновление')) || runningInode(pid) !== before;
    }, { timeoutMs: 120000, everyMs: 50, what: 'the install' });
    const percentages = seen.map((s) => s.progress).filter((p) => typeof p === 'number');
    // Events that come within one frame are painted as one, so the last chunk's 100 % may give
    // way to the install before it is shown.
    assert.ok(percentages.length > 0 && percentages.every((p) => p >= 0 && p <= 100), JSON.stringify(seen));
    assert.deepEqual(percentages, [...percentages].sort((a, b) => a - b));
    assert.ok(seen.some((s) => /^Скачиваем обновление · \d+%$/.test(s.status)), JSON.stringify(seen));

    // The same process executes the new bundle once it is in place.
    await until(() => {
      if (app.exitStatus() !== null) throw ended();
      return runningInode(pid) !== before;
    }, { timeoutMs: 120000, everyMs: 100, what: 'the restart' });
    assert.equal(runningInode(pid), fs.statSync(installed).ino);
    assert.equal(sha256(installed), sha256(NEXT_APP));
    const found = backups(installDir).filter((b) => b.marker?.includes('"phase": "installed"'));
    assert.equal(found.length, 1);
    assert.equal(found[0].marker, `{\n  "bundle": ${JSON.stringify(path.join(installDir, 'Zarvo.app'))},\n`
      + `  "offeredVersion": "${NEXT_VERSION}",\n  "phase": "installed",\n  "previousVersion": "${VERSION}"\n}`);
    assert.equal(sha256(path.join(installDir, found[0].name, 'Zarvo.app/Contents/MacOS/zarvo')), sha256(APP));
    // The new program starts and takes the data directory's lock again.
    await until(() => {
      if (app.exitStatus() !== null) throw ended();
      return holdsLock(pid);
    }, { timeoutMs: 60000, everyMs: 100, what: 'the wallet lock' });
  });

  test('the restarted application reports the new version and finds itself up to date', async () => {
    // The restarted program runs without WebDriver's control; a new session opens the same data.
    process.kill(app.pid(), 'SIGTERM');
    await app.waitForExit({ timeoutMs: 30000 });
    await app.session.delete().catch(() => {});
    app = await env.launch({ binary: installed, ready: READY });

    const feedReads = async () => (await backend.control('GET', '/control/log')).requests
      .filter((r) => r.path === '/desktop-updates/zarvo/latest.json').length;
    // The automatic check first, so that it cannot overlap the person's.
    await until(async () => (await updaterState()).status === 'upToDate', { timeoutMs: 30000, what: 'the automatic check' });
    const state = await updaterState();
    assert.equal(state.currentVersion, NEXT_VERSION);
    const trigger = await app.findByRole('button', `${NEXT_VERSION} · Обновления`);
    await expectUpdateTrigger(app, `${NEXT_VERSION} · Обновления`, 'Обновления приложения');

    await app.click(trigger);
    await app.findByText(`Установлена версия ${NEXT_VERSION}`);
    const reads = await feedReads();
    await app.click(await dialogButton('Проверить обновления'));
    await until(async () => (await feedReads()) > reads, { what: 'the check' });
    await until(async () => (await dialogStatus()) === 'У вас актуальная версия.'
      && (await app.findAllByRole('button', 'Проверить обновления')).length === 1,
    { timeoutMs: 30000, what: 'the up-to-date answer' });
    await app.screenshot('update-dialog-up-to-date');
    await expectAccessible(app, 'update-dialog-up-to-date');
  });
});
