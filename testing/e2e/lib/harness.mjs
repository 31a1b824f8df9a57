// Starts Xvfb on a free display, WebKitWebDriver on a free port and the application under test
// in a WebDriver session; saves screenshots as artifacts. Later end-to-end tests reuse it.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

import { Session, command } from './webdriver.mjs';

export const REPO = path.resolve(import.meta.dirname, '../../..');
const LAUNCHER = path.join(import.meta.dirname, 'launch.sh');
const DRIVER = process.env.ZARVO_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';

/// The shell's test page sets this flag once it can talk to the host.
export const DEFAULT_READY = "document.documentElement.dataset.ready === 'true'";

/// The wallet's page marks its root once it shows a screen other than the boot screen.
export const APP_READY = "document.documentElement.dataset.ready === '1'";

/// The wallet executable in its bundle: $ZARVO_APP, else the one of build/<preset>.
export const APP_BINARY =
  process.env.ZARVO_APP ??
  path.join(REPO, 'build', process.env.ZARVO_PRESET ?? 'dev', 'app/Zarvo.app/Contents/MacOS/zarvo');

/// Where screenshots go: $ZARVO_E2E_ARTIFACTS, else build/<preset>/artifacts.
export function artifactsDir() {
  return process.env.ZARVO_E2E_ARTIFACTS ?? path.join(REPO, 'build', process.env.ZARVO_PRESET ?? 'dev', 'artifacts');
}

/// A fresh directory under the system's temporary directory.
export function tempDir(prefix = 'zarvo-e2e-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

/// Resolves once `check` returns a truthy value (returned), polling every `everyMs`.
export async function until(check, { timeoutMs = 10000, everyMs = 10, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await delay(everyMs);
  }
}

function exited(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

async function stopChild(child) {
  if (exited(child)) return;
  const gone = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const forced = setTimeout(() => child.kill('SIGKILL'), 3000);
  await gone;
  clearTimeout(forced);
}

/// Xvfb on a display it picks itself (-displayfd), so parallel runs never collide. It never resets
/// when its last client goes (-noreset): a reset races with a program that connects again at once,
/// as the wallet does when it restarts into an update, and leaves that program hanging.
export async function startXvfb({ screen = '1600x1000x24' } = {}) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${log}`)), 10000);
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    child.once('exit', () => reject(new Error(`Xvfb exited: ${log}`)));
  });
  return { display, pid: child.pid, stop: () => stopChild(child) };
}

/// A loopback listener that counts the connections it is offered.
export async function countingListener() {
  let connections = 0;
  const server = net.createServer((socket) => {
    connections += 1;
    socket.destroy();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    connections: () => connections,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/// A loopback port that nothing listens on (as it was a moment ago).
export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/// WebKitWebDriver for `display`; `env` is added to what the driver, and so the application,
/// inherits.
export async function startDriver({ display, env = {} }) {
  const port = await freePort();
  const child = spawn(DRIVER, [`--port=${port}`], {
    env: { ...process.env, NO_AT_BRIDGE: '1', GDK_BACKEND: 'x11', GSETTINGS_BACKEND: 'memory', ...env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const driver = { url: `http://127.0.0.1:${port}`, pid: child.pid, log: '', stop: () => stopChild(child) };
  child.stdout.on('data', (d) => (driver.log += d));
  child.stderr.on('data', (d) => (driver.log += d));
  await until(
    async () => {
      if (exited(child)) throw new Error(`WebKitWebDriver exited: ${driver.log}`);
      try {
        return (await command(driver.url, 'GET', '/status', undefined, { timeoutMs: 1000 })).ready !== undefined;
      } catch {
        return false;
      }
    },
    { what: 'WebKitWebDriver' },
  );
  return driver;
}

/// Process ids of the children of `pid` (the driver's launchers).
function childrenOf(pid) {
  const out = [];
  for (const task of fs.readdirSync(`/proc/${pid}/task`, { withFileTypes: true })) {
    const text = fs.readFileSync(`/proc/${pid}/task/${task.name}/children`, 'utf8').trim();
    if (text) out.push(...text.split(/\s+/).map(Number));
  }
  return out;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/// The application in one WebDriver session.
export class App {
  constructor(session, runDir, driver) {
    this.session = session;
    this.runDir = runDir;
    this.driver = driver;
  }

  /// The application's process id, once its launcher has recorded it.
  pid() {
    const file = path.join(this.runDir, 'pid');
    return fs.existsSync(file) ? Number(fs.readFileSync(file, 'utf8')) : null;
  }

  /// The exit status, once the application has ended; null before.
  exitStatus() {
    const file = path.join(this.runDir, 'status');
    return fs.existsSync(file) ? Number(fs.readFileSync(file, 'utf8')) : null;
  }

  /// Resolves with the exit status once the application has ended.
  waitForExit({ timeoutMs = 15000 } = {}) {
    return until(() => (this.exitStatus() === null ? null : { status: this.exitStatus() }), {
      timeoutMs,
      what: 'the application to exit',
    }).then(({ status }) => status);
  }

  /// Kills the application by its pid, and its launcher.
  kill() {
    killRun(this.runDir, this.driver.pid);
  }

  /// Saves a PNG of the page under the artifacts directory; resolves with its path.
  async screenshot(name) {
    const dir = artifactsDir();
    fs.mkdirSync(dir, { recursive: true });
    const file = path.join(dir, `${name}.png`);
    fs.writeFileSync(file, await this.session.screenshot());
    return file;
  }

  /// Ends the session and makes sure the application is gone.
  async stop() {
    if (this.exitStatus() === null) {
      await this.session.delete().catch(() => {});
      await this.waitForExit({ timeoutMs: 5000 }).catch(() => this.kill());
    }
  }

  /// Adds an inline script to the page; resolves with the directive the policy reported it
  /// under and whether it ran anyway.
  async injectInlineScript() {
    await this.execute(`
      document.addEventListener('securitypolicyviolation', (e) => { window.violated = e.violatedDirective; });
      const s = document.createElement('script');
      s.textContent = 'window.injectedRan = true;';
      document.head.appendChild(s);`);
    await this.waitFor('window.violated');
    return this.execute('return { violated: window.violated, ran: window.injectedRan === true }');
  }

  // The session's commands, for brevity in tests.
  execute(...a) { return this.session.execute(...a); }
  executeAsync(...a) { return this.session.executeAsync(...a); }
  evaluate(...a) { return this.session.evaluate(...a); }
  waitFor(...a) { return this.session.waitFor(...a); }
  findByCss(...a) { return this.session.findByCss(...a); }
  findByText(...a) { return this.session.findByText(...a); }
  findByRole(...a) { return this.session.findByRole(...a); }
  findAllByRole(...a) { return this.session.findAllByRole(...a); }
  click(...a) { return this.session.click(...a); }
  clear(...a) { return this.session.clear(...a); }
  type(...a) { return this.session.type(...a); }
  text(...a) { return this.session.text(...a); }
  computedLabel(...a) { return this.session.computedLabel(...a); }
  computedRole(...a) { return this.session.computedRole(...a); }
  activeElement() { return this.session.activeElement(); }
  hover(...a) { return this.session.hover(...a); }
}

function killRun(runDir, driverPid) {
  const file = path.join(runDir, 'pid');
  if (fs.existsSync(file)) {
    const pid = Number(fs.readFileSync(file, 'utf8'));
    if (alive(pid)) process.kill(pid, 'SIGKILL');
  }
  // The launcher of this run, if the driver started it.
  for (const pid of childrenOf(driverPid)) {
    const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    if (cmdline.includes(runDir) && alive(pid)) process.kill(pid, 'SIGKILL');
  }
}

/// Starts `binary` with "--automation" and `args` in a new session and waits until the page is
/// ready; `env` is added to this run's environment only. A session that is not created within
/// `timeoutMs`, or a page that never gets ready, kills the application by its pid and fails.
export async function launch(driver, { binary, args = [], env = {}, ready = DEFAULT_READY, timeoutMs = 20000 }) {
  const runDir = tempDir('zarvo-e2e-run-');
  // env(1) replaces itself with the program, so the launcher still records the program's pid.
  const withEnv = Object.keys(env).length ? ['/usr/bin/env', ...Object.entries(env).map(([k, v]) => `${k}=${v}`)] : [];
  const capabilities = {
    'webkitgtk:browserOptions': { binary: LAUNCHER, args: [runDir, ...withEnv, binary, '--automation', ...args] },
  };
  let session;
  try {
    session = await Session.create(driver.url, capabilities, { timeoutMs });
  } catch (error) {
    killRun(runDir, driver.pid);
    throw error;
  }
  const app = new App(session, runDir, driver);
  try {
    await session.waitFor(ready, { timeoutMs });
  } catch (error) {
    await app.screenshot(`not-ready-${Date.now()}`).catch(() => {});
    app.kill();
    throw error;
  }
  return app;
}

/// Xvfb and WebKitWebDriver together; `launch` starts applications in them, `stop` ends all.
export async function start({ env = {} } = {}) {
  const xvfb = await startXvfb();
  let driver;
  try {
    driver = await startDriver({ display: xvfb.display, env });
  } catch (error) {
    await xvfb.stop();
    throw error;
  }
  const apps = [];
  return {
    display: xvfb.display,
    driver,
    async launch(options) {
      const app = await launch(driver, options);
      apps.push(app);
      return app;
    },
    async stop() {
      for (const app of apps) await app.stop();
      await driver.stop();
      await xvfb.stop();
    },
  };
}
