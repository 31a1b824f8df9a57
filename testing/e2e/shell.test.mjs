// The window shell driven through WebDriver under Xvfb: the test program (shell/tests/fixture)
// serves a small page under the application's policy, with a fake grant and a handler that
// echoes, fails, emits from four threads and counts its calls.

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { REPO, countingListener, start, tempDir, until } from './lib/harness.mjs';

const FIXTURE = process.env.ZARVO_SHELL_FIXTURE ?? path.join(REPO, 'build/dev/shell/shell_fixture');
const PAGE = path.join(REPO, 'shell/tests/fixture/page');
const OWN_PAGE = 'zarvo://localhost/index.html';

describe('window shell under Xvfb', () => {
  let env;
  let app;
  let dataDir;
  let record;

  const launch = () =>
    env.launch({ binary: FIXTURE, args: [`--data-dir=${dataDir}`, `--record=${record}`] });
  /// {ok: result} or {err: error value}, as the page's invoke settled.
  const invoke = (cmd, args = {}) => app.evaluate('window.testPage.invoke(arguments[0], arguments[1])', cmd, args);
  const stats = async () => (await invoke('test_stats')).ok;

  before(async () => {
    env = await start();
    dataDir = tempDir();
    record = path.join(tempDir(), 'record.txt');
    app = await launch();
  });

  after(async () => {
    await env?.stop();
  });

  test('the window is "main" at its configured size and cannot shrink below its minimum', async () => {
    const config = await invoke('test_config');
    // The grant admits commands only from the window labelled "main", so this answer came from it.
    assert.equal(config.ok.label, 'main');
    const { width, height, minWidth, minHeight } = config.ok;
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [width, height]);
    const rect = await app.session.windowRect();
    assert.deepEqual([rect.width, rect.height], [width, height]);
    await app.screenshot('shell-page');

    await app.session.setWindowRect({ width: minWidth - 200, height: minHeight - 150 });
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [minWidth, minHeight]);
    await app.session.setWindowRect({ width: width + 100, height: height + 50 });
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [width + 100, height + 50]);
    await app.session.setWindowRect({ width, height });
  });

  test('serves the three page files byte for byte, the page shell with the policy', async () => {
    const script = fs.readFileSync(path.join(PAGE, 'assets/app.js'));
    const hash = `'sha256-${crypto.createHash('sha256').update(script).digest('base64')}'`;
    const cases = [
      { key: '/index.html', file: 'index.html', type: 'text/html', html: true },
      { key: '/assets/app.js', file: 'assets/app.js', type: 'text/javascript', html: false },
      { key: '/assets/app.css', file: 'assets/app.css', type: 'text/css', html: false },
      // Paths without an entry get the page shell.
      { key: '/', file: 'index.html', type: 'text/html', html: true },
      { key: '/no/such/file.js', file: 'index.html', type: 'text/html', html: true },
    ];
    for (const c of cases) {
      const served = await app.evaluate('window.testPage.fetchBytes(arguments[0])', c.key);
      assert.equal(served.status, 200, c.key);
      assert.equal(served.contentType, c.type, c.key);
      assert.equal(served.base64, fs.readFileSync(path.join(PAGE, c.file)).toString('base64'), c.key);
      if (c.html) {
        // The hash is base64, whose "+" and "/" a pattern would misread: compare directives.
        assert.ok(served.policy.split('; ').includes(`script-src 'self' ${hash}`), c.key);
        assert.match(served.policy, /(^|; )object-src 'none'(;|$)/);
      } else {
        assert.equal(served.policy, null, c.key);
      }
    }
  });

  test('the page script runs and no inline script does', async () => {
    assert.equal(await app.execute('return document.documentElement.dataset.ready'), 'true');
    assert.equal(await app.execute('return window.inlineRan ?? null'), null);
    const injected = await app.injectInlineScript();
    assert.match(injected.violated, /^script-src/);
    assert.equal(injected.ran, false);
  });

  test('a typed message goes through a click to the host and back', async () => {
    const box = await app.findByRole('textbox', 'Message');
    await app.clear(box);
    await app.type(box, 'Привет, Zarvo');
    await app.click(await app.findByRole('button', 'Echo'));
    await app.evaluate('window.testPage.lastEcho()');
    assert.equal(await app.text(await app.findByRole('status')), 'Привет, Zarvo');
    await app.screenshot('shell-echo');
  });

  test('a fetch to another address, a navigation away and a new window are refused without a connection', async () => {
    const listener = await countingListener();
    try {
      const fetched = await app.evaluate('window.testPage.fetchOther(arguments[0])', listener.url);
      assert.ok(fetched.err, 'the fetch must fail');

      const before = await stats();
      await app.execute('location.href = arguments[0];', listener.url);
      await until(async () => (await stats()).refused > before.refused, { what: 'the refusal' });
      await app.execute('window.open(arguments[0] + "popup");', listener.url);
      await app.execute('window.open("zarvo://localhost/index.html");');
      assert.equal(await app.execute('return location.href'), OWN_PAGE);
      assert.equal((await app.session.windowHandles()).length, 1);
      // A connection, had one been started, would have been accepted by now.
      await delay(300);
      assert.equal(listener.connections(), 0);
    } finally {
      await listener.close();
    }
  });

  test('invoke resolves with the result and rejects with the error value itself', async () => {
    const cases = [
      { cmd: 'test_echo', args: { a: 1, b: [true, null, 'x'], text: 'Копия кошелька \u2028' }, ok: true },
      { cmd: 'test_echo', args: {}, ok: true },
      { cmd: 'test_fail', args: { code: 'WALLET_LOCKED' }, ok: false },
    ];
    for (const c of cases) {
      assert.deepEqual(await invoke(c.cmd, c.args), c.ok ? { ok: c.args } : { err: c.args }, c.cmd);
    }
    // The shell's own refusals are plain texts.
    const texts = [
      { cmd: 'test_unknown', args: {}, err: 'Command test_unknown not found' },
      { cmd: 'test_drop', args: {}, err: 'Command test_drop was not answered' },
      { cmd: 'plugin:event|listen', args: { event: 'x' }, err: 'Invalid arguments for command plugin:event|listen' },
    ];
    for (const c of texts) assert.deepEqual(await invoke(c.cmd, c.args), { err: c.err }, c.cmd);
    // Arguments that cannot be sent reject the promise instead of throwing.
    const unsendable = await app.evaluate("window.testPage.invoke('test_echo', { f() {} })");
    assert.match(String(unsendable.err), /DataCloneError/);
  });

  test('a command outside the grant reaches neither the host nor the event component', async () => {
    const before = await stats();
    const eventsBefore = await app.execute('return window.testPage.events.length');
    const refused = ['test_secret', 'plugin:event|emit', 'plugin:event|emit_to', 'plugin:window|close', 'TEST_ECHO', ''];
    for (const cmd of refused) {
      const args = cmd.startsWith('plugin:event') ? { event: 'test-event', payload: 1 } : {};
      assert.deepEqual(await invoke(cmd, args), { err: `Command ${cmd} not allowed by ACL` }, cmd);
    }
    const afterwards = await stats();
    assert.equal(afterwards.calls, before.calls + 1, 'only the second stats call reached the host');
    assert.equal(await app.execute('return window.testPage.events.length'), eventsBefore);
  });

  test('1,000 emits from four threads all arrive, in order per thread', async () => {
    await app.execute('window.testPage.events.length = 0;');
    assert.deepEqual(await invoke('test_emit', { event: 'test-event', threads: 4, each: 250 }), { ok: 1000 });
    // Every emit is queued before the answer, so the answer comes after the last event.
    const records = await app.execute('return window.testPage.events');
    assert.equal(records.length, 1000);
    const next = [0, 0, 0, 0];
    for (const r of records) {
      assert.equal(r.event, 'test-event');
      assert.equal(r.payload.seq, next[r.payload.thread], `thread ${r.payload.thread}`);
      next[r.payload.thread] += 1;
    }
    assert.deepEqual(next, [250, 250, 250, 250]);
  });

  test('an unlistened event reaches the page no more', async () => {
    const counts = await app.evaluate(`(async () => {
      const got = [];
      const unlisten = await window.testPage.listen('other-event', (r) => got.push(r.payload));
      await window.__ZARVO__.invoke('test_emit', { event: 'other-event', threads: 1, each: 3 });
      const listening = got.length;
      await unlisten();
      await window.__ZARVO__.invoke('test_emit', { event: 'other-event', threads: 1, each: 3 });
      return [listening, got.length];
    })()`);
    assert.deepEqual(counts, [3, 3]);
  });

  test('a reloaded page gets each event once: the listeners of the old document are gone', async () => {
    await app.execute('location.reload();');
    await app.waitFor("window.testPage && document.documentElement.dataset.ready === 'true'");
    assert.deepEqual(await invoke('test_emit', { event: 'test-event', threads: 1, each: 3 }), { ok: 3 });
    const seqs = await app.execute('return window.testPage.events.map((r) => r.payload.seq)');
    assert.deepEqual(seqs, [0, 1, 2]);
  });

  test('localStorage survives a restart; closing the window, even over a dialog, exits 0', async () => {
    const value = crypto.randomUUID();
    await app.execute('localStorage.setItem("zarvo-theme", arguments[0]);', value);
    assert.deepEqual(await invoke('test_dialog'), { ok: null });
    await app.session.closeWindow().catch(() => {}); // the session may end with the window
    assert.equal(await app.waitForExit(), 0);
    assert.deepEqual(fs.readFileSync(record, 'utf8').trim().split('\n').sort(), [
      'destroyed main',
      'dialog CHANNEL_CLOSED',
    ]);

    app = await launch();
    assert.equal(await app.execute('return localStorage.getItem("zarvo-theme")'), value);
    await app.session.closeWindow().catch(() => {});
    assert.equal(await app.waitForExit(), 0);
  });
});
