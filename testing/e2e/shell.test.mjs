// The window shell driven through WebDriver under Xvfb: the test program (shell/tests/fixture)
// serves a small page under the application's policy, with a fake grant and a handler that
// echoes, fails, emits from four threads and counts its calls.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { REPO, countingListener, freePort, start, tempDir, until } from './lib/harness.mjs';

const FIXTURE = process.env.ZARVO_SHELL_FIXTURE ?? path.join(REPO, 'build/dev/shell/shell_fixture');
const PAGE = path.join(REPO, 'shell/tests/fixture/page');
const OWN_PAGE = 'zarvo://localhost/index.html';
const NOTHING_ALLOWED = "default-src 'none'";

/// True when something accepts a connection on the loopback port.
function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

/// A listener on the loopback addresses' port 80, where "http://ipc.localhost" leads; null when
/// it cannot be had (not root, or the port is taken outside a namespace of our own).
async function listenerOnPort80() {
  let connections = 0;
  const servers = [];
  for (const host of ['127.0.0.1', '::1']) {
    const server = net.createServer((socket) => {
      connections += 1;
      socket.destroy();
    });
    const listening = await new Promise((resolve) => {
      server.once('error', () => resolve(false));
      server.listen(80, host, () => resolve(true));
    });
    if (listening) servers.push(server);
    else if (host === '127.0.0.1') return null;
  }
  return {
    connections: () => connections,
    close: () => Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve)))),
  };
}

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
        // Opened as a document, a file other than a page may do nothing at all.
        assert.equal(served.policy, NOTHING_ALLOWED, c.key);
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

  test('a style sheet or script opened in a frame runs no script and fetches nothing', async () => {
    const listener = await countingListener();
    try {
      for (const file of ['/assets/app.css', '/assets/app.js']) {
        await app.execute(`
          const frame = document.createElement('iframe');
          frame.id = 'probe';
          frame.src = arguments[0];
          document.body.append(frame);`, file);
        await app.waitFor(`document.getElementById('probe').contentDocument?.contentType !== 'text/html'`);
        const probed = await app.evaluate(`(async () => {
          const frame = document.getElementById('probe').contentWindow;
          const violations = [];
          frame.document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
          const fetch = (url) => frame.fetch(url).then((r) => r.status, () => 'refused');
          const script = frame.document.createElement('script');
          script.textContent = 'parent.frameScriptRan = true;';
          frame.document.documentElement.append(script);
          return { own: await fetch('/index.html'), other: await fetch(arguments[0]), ran: window.frameScriptRan === true,
                   violations, type: frame.document.contentType };
        })()`, listener.url);
        assert.match(probed.violations.join(), /^script-src[-a-z]*(,connect-src)+$/, file);
        assert.deepEqual([probed.own, probed.other, probed.ran], ['refused', 'refused', false], file);
        await app.execute("document.getElementById('probe').remove();");
      }
      assert.equal(listener.connections(), 0);
    } finally {
      await listener.close();
    }
  });

  test('frames of another origin get no answer from the bridge, with or without a guessed token', async () => {
    const frames = [
      { name: 'a sandboxed frame of the own page', attributes: { sandbox: 'allow-scripts', src: '/index.html' } },
      { name: 'a sandboxed frame of its own text', attributes: { sandbox: 'allow-scripts', srcdoc: '<p>probe</p>' } },
      { name: 'a frame of a data: address', attributes: { src: 'data:text/html,<p>probe</p>' } },
    ];
    const before = await stats();
    for (const f of frames) {
      await app.execute(`
        const frame = document.createElement('iframe');
        frame.id = 'probe';
        for (const [k, v] of Object.entries(arguments[0])) frame.setAttribute(k, v);
        document.body.append(frame);`, f.attributes);
      await app.waitFor(`document.getElementById('probe').contentWindow !== null`);
      // Script run in the frame itself, as anything that got into it would run.
      await app.session.switchToFrame(await app.findByCss('#probe'));
      try {
        await app.waitFor('document.readyState === "complete"');
        const probed = await app.evaluate(`(async () => {
          const channel = window.webkit.messageHandlers.zarvo;
          const replies = [];
          for (const token of [undefined, '', '0'.repeat(64)]) {
            replies.push(await channel.postMessage({ token, cmd: 'test_stats', args: {} }));
          }
          return { replies, bridge: typeof window.__ZARVO__ };
        })()`);
        assert.deepEqual(probed, { replies: [null, null, null], bridge: 'undefined' }, f.name);
      } finally {
        await app.session.switchToFrame(null);
      }
      await app.execute("document.getElementById('probe').remove();");
    }
    const afterwards = await stats();
    assert.equal(afterwards.calls, before.calls + 1, 'only the second stats call reached the host');
  });

  test('http://ipc.localhost, named by the policy, is refused without a connection to port 80', async (t) => {
    const listener = await listenerOnPort80();
    if (!listener) {
      t.skip('port 80 cannot be listened on here');
      return;
    }
    try {
      // Each of these is one the policy lets through.
      const refused = await app.evaluate(`(async () => {
        const settled = (promise) => promise.then(() => 'loaded', () => 'refused');
        const events = new Promise((resolve) => {
          const source = new EventSource('http://ipc.localhost/events');
          source.onopen = () => resolve('loaded');
          source.onerror = () => resolve('refused');
        });
        return [
          await settled(fetch('http://ipc.localhost/')),
          await settled(fetch('http://ipc.localhost/ipc/test_stats', { method: 'POST', body: '{}' })),
          await events,
        ];
      })()`);
      assert.deepEqual(refused, ['refused', 'refused', 'refused']);
      assert.equal(listener.connections(), 0);
    } finally {
      await listener.close();
    }
  });

  test('a window WebDriver does not drive opens no inspector listener, whatever the environment says', async () => {
    // The driven window keeps the variables (WebDriver reaches it that way): it shows that the
    // probe sees a listener when there is one.
    const cases = [
      { name: 'not driven', args: [], listens: false },
      { name: 'driven', args: ['--automation'], listens: true },
    ];
    for (const c of cases) {
      const ports = [await freePort(), await freePort()];
      const log = path.join(tempDir(), 'record.txt');
      const child = spawn(FIXTURE, [...c.args, `--data-dir=${tempDir()}`, `--record=${log}`], {
        env: {
          ...process.env,
          DISPLAY: env.display,
          NO_AT_BRIDGE: '1',
          GDK_BACKEND: 'x11',
          WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${ports[0]}`,
          WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${ports[1]}`,
        },
        stdio: 'ignore',
      });
      try {
        // The inspector starts with the web view, so it stands once the window is built.
        await until(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('window built'), {
          what: 'the window',
        });
        assert.equal((await Promise.all(ports.map(accepts))).includes(true), c.listens, c.name);
      } finally {
        child.kill();
        await once(child, 'exit');
      }
    }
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
    const refused = ['test_secret', 'plugin:event|emit', 'plugin:event|emit_to', 'plugin:window|close', 'TEST_ECHO', '',
      // A granted name followed by a NUL is another name.
      'test_echo\u0000', 'test_echo\u0000x'];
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
      'window built',
    ]);

    app = await launch();
    assert.equal(await app.execute('return localStorage.getItem("zarvo-theme")'), value);
    await app.session.closeWindow().catch(() => {});
    assert.equal(await app.waitForExit(), 0);
  });
});
