// A small W3C WebDriver client over fetch: the commands the end-to-end tests use, nothing more.

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

/// Keeps the page painting while a screenshot is asked for (see `screenshot`): an empty,
/// transparent pixel changes its opacity, which repaints it and shows nothing.
const REPAINT_START = `
  const pixel = document.createElement('div');
  pixel.setAttribute('aria-hidden', 'true');
  pixel.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
  document.documentElement.append(pixel);
  let half = false;
  const timer = setInterval(() => {
    half = !half;
    pixel.style.opacity = half ? '0.5' : '1';
  }, 16);
  window.__zarvoRepaint = () => { clearInterval(timer); pixel.remove(); };`;
const REPAINT_STOP = 'window.__zarvoRepaint?.(); delete window.__zarvoRepaint;';

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${value?.error ?? ''} ${value?.message ?? ''}`.trim());
    this.status = status;
    this.error = value?.error;
  }
}

/// Sends one WebDriver command; resolves with the reply's "value".
export async function command(baseUrl, method, path, body, { timeoutMs = 30000 } = {}) {
  const response = await fetch(baseUrl + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  const reply = text ? JSON.parse(text) : {};
  if (!response.ok) throw new WebDriverError(method, path, response.status, reply.value);
  return reply.value;
}

/// Reads the accessible role of elements the way the tests need it: an explicit "role", else
/// the implicit role of common elements. Runs in the page.
const FIND_BY_ROLE = `
  const [role, name] = arguments;
  const implicit = {
    button: 'button, input[type=button], input[type=submit], input[type=reset]',
    link: 'a[href]',
    textbox: 'input:not([type]), input[type=text], input[type=email], input[type=search], input[type=tel], input[type=url], textarea',
    checkbox: 'input[type=checkbox]',
    radio: 'input[type=radio]',
    combobox: 'select',
    heading: 'h1, h2, h3, h4, h5, h6',
    status: 'output',
    dialog: 'dialog',
    list: 'ul, ol',
    listitem: 'li',
    img: 'img[alt]:not([alt=""])',
    main: 'main',
    navigation: 'nav',
    table: 'table',
  }[role];
  const selector = '[role="' + role + '"]' + (implicit ? ', ' + implicit.split(', ').map((s) => s + ':not([role])').join(', ') : '');
  const text = (el) => (el ? el.textContent.replace(/\\s+/g, ' ').trim() : '');
  const accessibleName = (el) => {
    if (el.hasAttribute('aria-label')) return el.getAttribute('aria-label').trim();
    if (el.hasAttribute('aria-labelledby')) {
      return el.getAttribute('aria-labelledby').split(/\\s+/).map((id) => text(document.getElementById(id))).join(' ').trim();
    }
    if (el.labels && el.labels.length) return text(el.labels[0]);
    if (el.tagName === 'INPUT' && ['button', 'submit', 'reset'].includes(el.type)) return el.value;
    if (el.tagName === 'IMG') return el.alt;
    return text(el) || (el.title || '').trim();
  };
  const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  return [...document.querySelectorAll(selector)].filter((el) => visible(el) && (name === null || accessibleName(el) === name));
`;

/// One WebDriver session. Element references are the plain objects WebDriver returns.
export class Session {
  constructor(baseUrl, id, capabilities) {
    this.baseUrl = baseUrl;
    this.id = id;
    this.capabilities = capabilities;
  }

  static async create(baseUrl, capabilities, { timeoutMs }) {
    const value = await command(baseUrl, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } }, { timeoutMs });
    return new Session(baseUrl, value.sessionId, value.capabilities);
  }

  cmd(method, path, body, options) {
    return command(this.baseUrl, method, `/session/${this.id}${path}`, body, options);
  }

  delete() {
    return command(this.baseUrl, 'DELETE', `/session/${this.id}`);
  }

  /// Runs `script` (a function body) in the page with `args`; resolves with its return value.
  execute(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  /// Runs `script` with a callback as its last argument; resolves with what it passes to it.
  executeAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  /// Resolves with what the page expression `expression` yields, awaiting it when it is a promise.
  evaluate(expression, ...args) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${expression})).then(done, (e) => done({ thrown: String(e) }));`,
      ...args,
    );
  }

  /// Resolves once the page expression is truthy (checked in the page on every animation frame).
  waitFor(expression, { timeoutMs = 10000 } = {}) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       const until = Date.now() + ${timeoutMs};
       const check = () => {
         let ok = false;
         try { ok = Boolean(${expression}); } catch (e) { ok = false; }
         if (ok) done(true); else if (Date.now() > until) done(false); else setTimeout(check, 5);
       };
       check();`,
    ).then((ok) => {
      if (!ok) throw new Error(`timed out waiting for ${expression}`);
    });
  }

  /// Runs the commands that follow in the frame `element` of the current document; null goes
  /// back to the top document.
  switchToFrame(element) {
    return this.cmd('POST', '/frame', { id: element });
  }

  find(using, value) {
    return this.cmd('POST', '/element', { using, value });
  }

  findAll(using, value) {
    return this.cmd('POST', '/elements', { using, value });
  }

  findByCss(selector) {
    return this.find('css selector', selector);
  }

  /// The one element whose own text, trimmed, is exactly `text`.
  findByText(text) {
    const literal = text.includes('"') ? `concat("${text.split('"').join('", \'"\', "')}")` : `"${text}"`;
    return this.find('xpath', `//*[normalize-space(text())=${literal}]`);
  }

  /// The elements with `role` (explicit or implicit) and, when given, accessible name `name`.
  async findAllByRole(role, name = null) {
    return this.execute(FIND_BY_ROLE, role, name);
  }

  /// The one element with `role` and `name`; fails when there is none or more than one.
  async findByRole(role, name = null) {
    const found = await this.findAllByRole(role, name);
    if (found.length !== 1) throw new Error(`expected one ${role} named ${name}, found ${found.length}`);
    return found[0];
  }

  click(element) {
    return this.cmd('POST', `/element/${element[ELEMENT_KEY]}/click`, {});
  }

  clear(element) {
    return this.cmd('POST', `/element/${element[ELEMENT_KEY]}/clear`, {});
  }

  type(element, text) {
    return this.cmd('POST', `/element/${element[ELEMENT_KEY]}/value`, { text });
  }

  text(element) {
    return this.cmd('GET', `/element/${element[ELEMENT_KEY]}/text`);
  }

  /// The element's accessible name as the engine computes it for assistive technology.
  computedLabel(element) {
    return this.cmd('GET', `/element/${element[ELEMENT_KEY]}/computedlabel`);
  }

  /// The element's role as the engine computes it for assistive technology.
  computedRole(element) {
    return this.cmd('GET', `/element/${element[ELEMENT_KEY]}/computedrole`);
  }

  /// The element that holds the focus (the body when none does).
  activeElement() {
    return this.cmd('GET', '/element/active');
  }

  /// Moves the pointer over the middle of `element`, as a person does before a click.
  hover(element) {
    return this.cmd('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, origin: element, x: 0, y: 0 }],
      }],
    });
  }

  title() {
    return this.cmd('GET', '/title');
  }

  windowHandles() {
    return this.cmd('GET', '/window/handles');
  }

  windowRect() {
    return this.cmd('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.cmd('POST', '/window/rect', rect);
  }

  closeWindow() {
    return this.cmd('DELETE', '/window');
  }

  /// The viewport as a PNG, once the page has painted its current state (WebKit's snapshot
  /// is the last frame drawn, which can lag behind the document).
  async screenshot() {
    await this.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    // WebKit answers after the next paint, and without compositing an unchanged page never
    // paints again.
    await this.execute(REPAINT_START);
    try {
      return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
    } finally {
      await this.execute(REPAINT_STOP);
    }
  }
}
