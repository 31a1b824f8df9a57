// The wallet application itself (the executable in its bundle) driven through WebDriver under
// Xvfb: its window, the compiled-in page and its policy, the command bridge and the page's
// storage. Each test starts the application on a data directory of its own and ends by closing
// the window. None of them needs the backend: with no wallet the page shows its first screen
// from the local state alone.

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { APP_BINARY, APP_READY, REPO, countingListener, start, tempDir, until } from './lib/harness.mjs';

const DIST = path.join(REPO, 'web/dist');
const OWN_PAGE = 'zarvo://localhost/index.html';
const WINDOW = { width: 1040, height: 760, minWidth: 760, minHeight: 600 };

/// {ok: result} or {err: error value}, as the page's bridge settled a command.
const invoke = (app, cmd, args = {}) =>
  app.evaluate('window.__ZARVO__.invoke(arguments[0], arguments[1]).then((ok) => ({ ok }), (err) => ({ err }))', cmd, args);

function assertAppView(view) {
  assert.deepEqual(Object.keys(view).sort(), ['lastSyncAt', 'revision', 'syncError', 'wallet']);
  assert.ok(Number.isInteger(view.revision) && view.revision > 0, `revision ${view.revision}`);
  // A fresh data directory: no wallet, nothing synchronised, nothing failed.
  assert.equal(view.wallet.hasWallet, false);
  assert.equal(view.wallet.authenticated, false);
  assert.equal(view.lastSyncAt, null);
  assert.equal(view.syncError, null);
}

describe('the wallet application under Xvfb', () => {
  let env;
  let running = null;

  /// The application on `dataDir` (a fresh one by default), ready to be looked at.
  const launch = async (dataDir = tempDir()) => {
    running = await env.launch({ binary: APP_BINARY, env: { ZARVO_APP_DATA: dataDir }, ready: APP_READY });
    return running;
  };

  /// Closes the window as a person would and checks the program's own exit status.
  async function close(app) {
    await app.session.closeWindow().catch(() => {}); // the session may end with the window
    assert.equal(await app.waitForExit(), 0);
  }

  before(async () => {
    env = await start();
  });

  // WebKitWebDriver runs one session at a time: a failed test must not leave its own behind.
  afterEach(async () => {
    await running?.stop();
    running = null;
  });

  after(async () => {
    await env?.stop();
  });

  test('the window is "main" at 1040 x 760 and cannot shrink below 760 x 600', async () => {
    const app = await launch();
    // The grant admits commands only from the window labelled "main", so an answer proves the label.
    assert.ok((await invoke(app, 'wallet_state')).ok, 'wallet_state from the window');
    assert.equal(await app.execute('return document.title'), 'Zarvo');
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [WINDOW.width, WINDOW.height]);
    const rect = await app.session.windowRect();
    assert.deepEqual([rect.width, rect.height], [WINDOW.width, WINDOW.height]);
    await app.screenshot('app-first-screen');

    await app.session.setWindowRect({ width: WINDOW.minWidth - 200, height: WINDOW.minHeight - 150 });
    // The page may learn its new size a frame after the window got it.
    await app.waitFor(`innerWidth !== ${WINDOW.width}`);
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [WINDOW.minWidth, WINDOW.minHeight]);
    const shrunk = await app.session.windowRect();
    assert.deepEqual([shrunk.width, shrunk.height], [WINDOW.minWidth, WINDOW.minHeight]);
    await app.screenshot('app-minimum-size');
    await close(app);
  });

  test('serves the page shell under the policy and every other file under one that allows nothing', async () => {
    const shell = fs.readFileSync(path.join(DIST, 'index.html'));
    const script = shell.toString().match(/<script[^>]* src="([^"]+\.js)"/)?.[1];
    const style = shell.toString().match(/<link[^>]* href="([^"]+\.css)"/)?.[1];
    assert.ok(script && style, 'the built shell names one script and one style sheet');
    const hash = `'sha256-${crypto.createHash('sha256').update(fs.readFileSync(path.join(DIST, script))).digest('base64')}'`;
    const cases = [
      { key: '/index.html', type: 'text/html', html: true },
      { key: script, type: 'text/javascript', html: false },
      { key: style, type: 'text/css', html: false },
      // A path without a file gets the page shell.
      { key: '/no/such/file.js', type: 'text/html', html: true },
    ];
    const app = await launch();
    // Each file opened as the window's document; a fetch from there reports the policy it is
    // refused under (the page may connect to the bridge only, not even to its own files). The
    // files' bytes are checked where the table is built and where the shell serves it.
    for (const c of cases) {
      await app.execute('location.href = arguments[0];', `zarvo://localhost${c.key}`);
      await until(
        async () =>
          (await app.execute('return [location.pathname, document.contentType, document.readyState]').catch(() => [])).join() ===
          `${c.key},${c.type},complete`,
        { what: c.key },
      );
      const refused = await app.evaluate(`new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve({ directive: e.effectiveDirective, policy: e.originalPolicy }), { once: true });
        fetch('/index.html').then(() => resolve('fetched'), () => {});
      })`);
      assert.equal(refused.directive, 'connect-src', c.key);
      if (c.html) {
        const directives = refused.policy.split('; ');
        for (const d of [`script-src 'self' ${hash}`, 'connect-src ipc: http://ipc.localhost', "object-src 'none'"]) {
          assert.ok(directives.includes(d), `${c.key}: ${d} in ${refused.policy}`);
        }
      } else {
        assert.equal(refused.policy, "default-src 'none'", c.key);
      }
    }
    await close(app);
  });

  test('the page script runs and an inline script is blocked by the policy', async () => {
    const app = await launch();
    assert.equal(await app.execute('return location.href'), OWN_PAGE);
    assert.ok(await app.execute('return document.getElementById("root").childElementCount > 0'));
    const injected = await app.injectInlineScript();
    assert.match(injected.violated, /^script-src/);
    assert.equal(injected.ran, false);
    await close(app);
  });

  test('a fetch elsewhere, a navigation away and a new window are refused without a connection', async () => {
    const listener = await countingListener();
    const app = await launch();
    try {
      const fetched = await app.evaluate('fetch(arguments[0]).then(() => "fetched", (e) => ({ refused: String(e) }))', listener.url);
      assert.ok(fetched.refused, `the fetch must fail, got ${JSON.stringify(fetched)}`);

      await app.execute('location.href = arguments[0];', listener.url);
      await app.execute('window.open(arguments[0] + "popup");', listener.url);
      // A navigation that were allowed would have replaced the document by now.
      await delay(500);
      assert.equal(await app.execute('return location.href'), OWN_PAGE);
      assert.equal((await app.session.windowHandles()).length, 1);
      assert.ok((await invoke(app, 'wallet_state')).ok, 'the page still talks to the host');
      assert.equal(listener.connections(), 0);
    } finally {
      await listener.close();
    }
    await close(app);
  });

  test('the page reads an AppView through "wallet_state" and gets one with every state event', async () => {
    const app = await launch();
    // The page asked already: its first screen for a directory without a wallet is the onboarding.
    await app.findByRole('heading', 'Кошелёк Zarvo');
    const answer = await invoke(app, 'wallet_state');
    assertAppView(answer.ok);
    // The one-second state ticker sends a newer view as an event.
    const event = await app.evaluate(`new Promise((resolve) => {
      const bridge = window.__ZARVO__;
      const handler = bridge.transformCallback((record) => {
        if (record.payload.revision > arguments[0]) resolve(record);
      });
      bridge.invoke('plugin:event|listen', { event: 'wallet-state', target: { kind: 'Any' }, handler });
    })`, answer.ok.revision);
    assert.equal(event.event, 'wallet-state');
    assertAppView(event.payload);
    assert.ok(event.payload.revision > answer.ok.revision);
    await close(app);
  });

  test('the theme chosen on the page survives a restart in the data directory', async () => {
    const dataDir = tempDir();
    let app = await launch(dataDir);
    assert.equal(await app.execute('return document.documentElement.dataset.theme'), 'dark');
    await app.click(await app.findByRole('button', 'Включить светлую тему'));
    await app.waitFor("document.documentElement.dataset.theme === 'light'");
    assert.equal(await app.execute('return localStorage.getItem("zarvo-theme")'), 'light');
    await app.screenshot('app-light-theme');
    await close(app);
    assert.ok(fs.existsSync(path.join(dataDir, 'webview')), 'the page data lives beside the wallet');

    app = await launch(dataDir);
    assert.equal(await app.execute('return localStorage.getItem("zarvo-theme")'), 'light');
    assert.equal(await app.execute('return document.documentElement.dataset.theme'), 'light');
    await app.findByRole('button', 'Включить тёмную тему');
    await close(app);
  });
});
