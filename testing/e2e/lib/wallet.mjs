// The wallet application under test: the local backend on the build's fixed port with its
// control interface, a fake desktop (browser that records, reduced motion, file dialogs answered
// with a path), the application's launch and the page helpers the interface tests share.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import readline from 'node:readline';

import { expectAccessible } from './axe.mjs';
import { REPO, artifactsDir, start, tempDir, until } from './harness.mjs';

const PRESET = process.env.ZARVO_PRESET ?? 'dev';
export const APP_BINARY =
  process.env.ZARVO_APP ?? path.join(REPO, 'build', PRESET, 'app/Zarvo.app/Contents/MacOS/zarvo');
const CERTS = process.env.ZARVO_TEST_BACKEND_CERTS ?? path.join(REPO, 'build', PRESET, 'test-backend');
/// The test builds reach their backend on one port of localhost, the build's ZARVO_BACKEND_PORT.
export const BACKEND_PORT = Number(process.env.ZARVO_BACKEND_PORT ?? cachedPort() ?? 47831);

function cachedPort() {
  const cache = path.join(REPO, 'build', PRESET, 'CMakeCache.txt');
  if (!fs.existsSync(cache)) return null;
  return /^ZARVO_BACKEND_PORT:STRING=(\d+)$/m.exec(fs.readFileSync(cache, 'utf8'))?.[1] ?? null;
}

/// The page marks its root once the first screen after the boot screen shows.
export const PAGE_READY = "document.documentElement.dataset.ready === '1'";

/// The local backend on `BACKEND_PORT`; `args` are server.mjs options. It ends with the test
/// process too (it watches its standard input).
export async function startBackend(args = []) {
  const child = spawn(
    process.execPath,
    [path.join(REPO, 'testing/backend/server.mjs'), '--certs', CERTS, '--port', String(BACKEND_PORT),
      '--parent-stdin', ...args],
    { stdio: ['pipe', 'pipe', 'pipe'] },
  );
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  const ports = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(JSON.parse(line)));
    child.once('exit', (status) => reject(new Error(`the local backend exited (${status}): ${log}`)));
  });
  const ca = fs.readFileSync(path.join(CERTS, 'ca.pem'));
  /// One request to the control interface; resolves with its JSON answer.
  const control = (route, body, method = body === undefined ? 'GET' : 'POST') =>
    new Promise((resolve, reject) => {
      const request = https.request(
        { host: '127.0.0.1', port: ports.controlPort, path: `/control/${route}`, method, ca,
          servername: 'localhost', headers: { 'content-type': 'application/json' } },
        (response) => {
          let text = '';
          response.setEncoding('utf8');
          response.on('data', (d) => (text += d));
          response.on('end', () =>
            response.statusCode === 200
              ? resolve(text ? JSON.parse(text) : {})
              : reject(new Error(`control ${route}: ${response.statusCode} ${text}`)));
        },
      );
      request.on('error', reject);
      request.end(body === undefined ? undefined : JSON.stringify(body));
    });
  return {
    ...ports,
    control,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await gone;
    },
  };
}

/// A desktop of the application's own: its data directory, a default browser that records each
/// address it is asked to open (reached through the platform's `gio open`), GTK settings (no
/// animations asks the page for reduced motion) and a path every file dialog answers with
/// (honoured by automation builds only).
export function fakeDesktop({ reducedMotion = false, env = {} } = {}) {
  const root = tempDir('zarvo-ui-');
  const config = path.join(root, 'config');
  const data = path.join(root, 'share');
  const opened = path.join(root, 'opened.txt');
  fs.mkdirSync(path.join(config, 'gtk-3.0'), { recursive: true });
  fs.mkdirSync(path.join(data, 'applications'), { recursive: true });
  const recorder = path.join(root, 'browser.sh');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  fs.writeFileSync(
    path.join(data, 'applications/zarvo-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\n` +
      'MimeType=x-scheme-handler/https;x-scheme-handler/http;\n',
  );
  fs.writeFileSync(
    path.join(config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=zarvo-test-browser.desktop\n' +
      'x-scheme-handler/http=zarvo-test-browser.desktop\n',
  );
  fs.writeFileSync(
    path.join(config, 'gtk-3.0/settings.ini'),
    `[Settings]\ngtk-enable-animations=${reducedMotion ? 'false' : 'true'}\n`,
  );
  const answer = path.join(root, 'answer');
  fs.mkdirSync(answer);
  return {
    root,
    env: {
      ZARVO_APP_DATA: path.join(root, 'data'),
      HOME: root,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: data,
      XDG_DATA_DIRS: `${data}:/usr/local/share:/usr/share`,
      ZARVO_AUTOMATION_FILE_ANSWER: path.join(answer, 'zarvo-backup.json'),
      ...env,
    },
    /// The file the file dialogs answer with.
    answerPath: path.join(answer, 'zarvo-backup.json'),
    /// The addresses the browser was asked to open, oldest first.
    opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
  };
}

/// Xvfb, WebKitWebDriver and the wallet on `desktop`; `launch()` (again) starts the wallet.
export async function startWallet(desktop) {
  const env = await start({ env: desktop.env });
  return {
    env,
    launch: () => env.launch({ binary: APP_BINARY, ready: PAGE_READY, timeoutMs: 60000 }),
    stop: () => env.stop(),
  };
}

/// Resolves once no transition runs: computed colours read mid-fade are neither theme's.
export async function settled(app) {
  await app.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  await app.waitFor("document.getAnimations().every((a) => !(a instanceof CSSTransition) || a.playState === 'finished')");
}

/// The local backend started with `backendArgs` and the wallet launched on a fresh fake desktop.
/// `relaunch(desktop)` ends the wallet and starts it again on `desktop`; `stop` ends both and
/// removes the desktops. `env` adds variables to the desktop's environment.
export async function openWallet(backendArgs, { env = {} } = {}) {
  const backend = await startBackend(backendArgs);
  const run = { backend, desktop: fakeDesktop({ env }), wallet: null, app: null };
  const desktops = [run.desktop];
  run.relaunch = async (desktop) => {
    await run.wallet?.stop();
    if (!desktops.includes(desktop)) desktops.push(desktop);
    run.desktop = desktop;
    run.wallet = await startWallet(desktop);
    run.app = await run.wallet.launch();
    return run.app;
  };
  run.stop = async () => {
    await run.wallet?.stop();
    await backend.stop();
    for (const desktop of desktops) fs.rmSync(desktop.root, { recursive: true, force: true });
  };
  try {
    await run.relaunch(run.desktop);
  } catch (error) {
    await run.stop();
    throw error;
  }
  return run;
}

/// Saves a PNG under artifacts/ui once no transition runs (a theme switch fades the controls);
/// resolves with its path.
export async function shot(app, name) {
  await settled(app);
  const dir = path.join(artifactsDir(), 'ui');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  fs.writeFileSync(file, await app.session.screenshot());
  return file;
}

/// The two window sizes every screen is shown at.
export const SIZES = [
  { width: 1040, height: 760 },
  { width: 760, height: 600 },
];

export async function resize(app, { width, height }) {
  await app.session.setWindowRect({ width, height });
  await app.waitFor(`innerWidth === ${width} && innerHeight === ${height}`);
}

export const theme = (app) => app.execute('return document.documentElement.dataset.theme');

/// Switches to `wanted` with the theme button, as a person would.
export async function useTheme(app, wanted) {
  if ((await theme(app)) === wanted) return;
  await app.click(await app.findByRole('button', wanted === 'light' ? 'Включить светлую тему' : 'Включить тёмную тему'));
  await app.waitFor(`document.documentElement.dataset.theme === '${wanted}'`);
  await settled(app);
}

/// Elements that stick out of the viewport sideways, and whether the page scrolls sideways.
const OVERFLOW = `
  const width = document.documentElement.clientWidth;
  const out = [];
  for (const el of document.body.querySelectorAll('*')) {
    if (el.closest('.sr-only')) continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (r.left < -0.5 || r.right > width + 0.5) out.push(el.tagName.toLowerCase() + '.' + [...el.classList].join('.') + ' ' + Math.round(r.left) + '..' + Math.round(r.right));
  }
  return { scrolls: document.documentElement.scrollWidth > width, out: out.slice(0, 10) };
`;
export const horizontalOverflow = (app) => app.execute(OVERFLOW);

/// Shows the current screen at both sizes in both themes (theme switched with its button unless
/// `direct`, for screens covered by a dialog), saving a screenshot of each, and fails if anything
/// overflows sideways or axe-core finds a serious or critical violation. Leaves the first size
/// and the dark theme. `prepare`, when given, runs before each shot (to bring back a passing
/// state, such as a confirmation that fades).
export async function shootEverywhere(app, name, { direct = false, prepare = null } = {}) {
  const overflows = [];
  for (const size of SIZES) {
    await resize(app, size);
    for (const wanted of ['dark', 'light']) {
      if (direct) {
        await app.execute('document.documentElement.dataset.theme = arguments[0]', wanted);
      } else {
        await useTheme(app, wanted);
      }
      await prepare?.();
      await shot(app, `${name}-${wanted}-${size.width}x${size.height}`);
      await expectAccessible(app, `${name}-${wanted}-${size.width}x${size.height}`);
      const overflow = await horizontalOverflow(app);
      if (overflow.scrolls || overflow.out.length) overflows.push({ size, wanted, ...overflow });
    }
  }
  if (direct) await app.execute("document.documentElement.dataset.theme = 'dark'");
  else await useTheme(app, 'dark');
  await resize(app, SIZES[0]);
  assert.deepEqual(overflows, [], `${name} overflows sideways`);
}

/// Resolves once the first element matching `selector` computes to `expected` (a fade may still
/// be under way), else fails showing what it computes.
export async function expectStyle(app, selector, expected, { timeoutMs = 3000 } = {}) {
  let last = null;
  const same = () => JSON.stringify(last) === JSON.stringify(expected);
  await until(async () => {
    last = await styleOf(app, selector, Object.keys(expected));
    return same();
  }, { timeoutMs, what: selector }).catch(() => {});
  assert.deepEqual(last, expected, selector);
}

/// The computed `properties` of the first element matching `selector`, read in the page as soon
/// as one appears (it may go again at once).
export function styleOnSight(app, selector, properties, { timeoutMs = 10000 } = {}) {
  return app.executeAsync(
    `const [selector, properties, timeoutMs, done] = arguments;
     const until = Date.now() + timeoutMs;
     const look = () => {
       const el = document.querySelector(selector);
       if (el) {
         const s = getComputedStyle(el);
         done(Object.fromEntries(properties.map((p) => [p, s.getPropertyValue(p).trim()])));
       } else if (Date.now() > until) done(null);
       else requestAnimationFrame(look);
     };
     look();`,
    selector, properties, timeoutMs,
  );
}

/// Computed style properties of the first element matching `selector`.
export function styleOf(app, selector, properties, pseudo = null) {
  return app.execute(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const s = getComputedStyle(el, arguments[2]);
     return Object.fromEntries(arguments[1].map((p) => [p, s.getPropertyValue(p).trim()]));`,
    selector, properties, pseudo,
  );
}

/// The form control labelled `text` (through its <label>).
export async function byLabel(app, text) {
  const found = await app.execute(
    `return [...document.querySelectorAll('label')].filter((l) => l.textContent.replace(/\\s+/g, ' ').trim() === arguments[0] && l.control && l.control.getClientRects().length).map((l) => l.control);`,
    text,
  );
  if (found.length !== 1) throw new Error(`expected one control labelled ${text}, found ${found.length}`);
  return found[0];
}

/// Replaces the text of an input as a person does: select all, delete, type (WebDriver's clear
/// skips the input event the page listens to).
export async function retype(app, element, text) {
  await app.type(element, '\uE009a\uE000\uE003');
  if (text) await app.type(element, text);
}

/// Waits until a first-level heading reads one of `titles` (resolves with {heading}; the title
/// "workspace" stands for the workspace's navigation) or an alert shows (resolves with {alert}).
export async function screenOrAlert(app, titles, { timeoutMs = 30000 } = {}) {
  return until(
    () =>
      app.execute(
        `if (arguments[0].includes('workspace') && document.querySelector('nav.ll-nav')) return { heading: 'workspace' };
         const h = [...document.querySelectorAll('h1')].map((e) => e.textContent.trim()).find((t) => arguments[0].includes(t));
         if (h) return { heading: h };
         const a = [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent.trim()).filter(Boolean);
         return a.length ? { alert: a.join(' ') } : null;`,
        titles,
      ),
    { timeoutMs, everyMs: 50, what: `one of ${titles.join(', ')}` },
  );
}

/// Waits for the first-level heading `title`.
export async function screen(app, title, options) {
  const seen = await screenOrAlert(app, [title], options);
  if (seen.heading !== title) throw new Error(`expected the screen "${title}", saw the alert: ${seen.alert}`);
}

/// Resolves once the first-level heading `title` holds the focus, as every change of screen
/// leaves it; else fails showing what holds it.
export async function expectHeadingFocused(app, title) {
  const focused = () =>
    app.execute("const e = document.activeElement; return e ? `${e.tagName.toLowerCase()} ${e.textContent.trim()}` : 'none'");
  await until(async () => (await focused()) === `h1 ${title}`, { timeoutMs: 5000, what: `focus on "${title}"` })
    .catch(() => {});
  assert.equal(await focused(), `h1 ${title}`);
}

/// Fails with what the page showed unless the screen `titles` names comes.
async function expectScreen(app, titles, doing) {
  const seen = await screenOrAlert(app, titles);
  if (!seen.heading) throw new Error(`${doing} failed: ${seen.alert}`);
  return seen.heading;
}

/// Creates a wallet with `password` on the onboarding screen; resolves once the backup screen
/// shows.
export async function createWallet(app, password) {
  await app.type(await byLabel(app, 'Пароль'), password);
  await app.type(await byLabel(app, 'Повторите пароль'), password);
  await app.click(await app.findByRole('button', 'Создать кошелёк'));
  await expectScreen(app, ['Резервная копия'], 'creating a wallet');
}

/// Saves the backup copy (its file dialog answers by itself); resolves with the next screen's
/// title once it shows.
export async function saveBackup(app) {
  await app.click(await app.findByRole('button', 'Сохранить файл'));
  return expectScreen(app, ['Вход в сеть', 'Подключение к организации', 'workspace'], 'saving the backup');
}

/// Signs in from the sign-in screen; resolves once the workspace shows.
export async function signIn(app) {
  await app.click(await app.findByRole('button', 'Войти'));
  await expectScreen(app, ['workspace'], 'signing in');
}

/// Checks the update trigger as assistive technology meets it: named by its visible `text` (the
/// engine's computed label, so that speech control finds it by what it shows) and described by
/// `description`, its title, which the name leaves unused (no aria-label, aria-labelledby or
/// aria-describedby takes the name or the description over).
export async function expectUpdateTrigger(app, text, description) {
  const trigger = await app.findByRole('button', text);
  assert.equal(await app.computedLabel(trigger), text);
  const own = await app.execute(
    `const e = arguments[0];
     return { text: e.textContent.trim(), title: e.title,
       overrides: ['aria-label', 'aria-labelledby', 'aria-describedby', 'aria-description'].filter((a) => e.hasAttribute(a)) };`,
    trigger,
  );
  assert.deepEqual(own, { text, title: description, overrides: [] });
}

export { until };
