// The interface's look in the real window, read as computed styles of the real web view: both
// themes, the workspace frame at the window's two widths, the dialogs with the blur behind them,
// motion; screenshots of every screen and dialog in both themes at 1040 x 760 and 760 x 600
// under artifacts/ui.
// Runs against the local backend on the build's fixed port: one such file at a time.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { exposed } from './lib/axe.mjs';
import {
  SIZES, byLabel, createWallet, expectStyle, fakeDesktop, openWallet, resize, saveBackup, screen,
  screenOrAlert, shootEverywhere, shot, signIn, styleOf, styleOnSight, until, useTheme,
} from './lib/wallet.mjs';

const PASSWORD = 'correct horse battery 42';
const THEMES = {
  dark: { background: 'rgb(18, 19, 23)', text: 'rgb(245, 247, 250)' },
  light: { background: 'rgb(243, 245, 249)', text: 'rgb(17, 22, 34)' },
};
const SHARED = ['--radius-xl', '--radius-lg', '--radius-md', '--radius-sm', '--font-sans', '--font-mono'];


describe('interface styles in the real window', () => {
  let run;
  let app;
  // The screens past onboarding need the wallet's commands; the balance and the history come
  // with a refresh, during which the spinner turns.
    before(async () => {
    run = await openWallet(['--demo', '--step-ms', '0', '--draft-polls', '0']);
    app = run.app;
  });

  after(() => run?.stop());

  test('each theme colours the page; radii and font stacks are the same in both', async () => {
    await screen(app, 'Кошелёк Zarvo');
    const shared = {};
    for (const wanted of ['dark', 'light']) {
      await useTheme(app, wanted);
      for (const element of ['html', 'body', '#root']) {
        await expectStyle(app, element, { 'background-color': THEMES[wanted].background, color: THEMES[wanted].text });
      }
      shared[wanted] = await styleOf(app, 'html', [...SHARED, 'font-size', 'color-scheme']);
      assert.equal(shared[wanted]['color-scheme'], wanted);
      shared[wanted].body = await styleOf(app, 'body', ['font-family', 'font-size', 'line-height']);
      delete shared[wanted]['color-scheme'];
    }
    assert.deepEqual(shared.light, shared.dark);
    const { dark } = shared;
    assert.deepEqual(
      [dark['--radius-xl'], dark['--radius-lg'], dark['--radius-md'], dark['--radius-sm']],
      ['14px', '11px', '9px', '6px'],
    );
    assert.match(dark['--font-sans'], /^-apple-system, BlinkMacSystemFont, .*sans-serif$/);
    assert.match(dark['--font-mono'], /^"?SF Mono"?, ui-monospace, .*monospace$/);
    assert.deepEqual(dark.body, { 'font-family': dark['--font-sans'], 'font-size': '13px', 'line-height': '18.85px' });
    await useTheme(app, 'dark');
  });

  test('the onboarding screens at both sizes in both themes', async () => {
    const cases = [
      { tab: 'Создать', name: 'onboarding-create' },
      { tab: 'Из файла', name: 'onboarding-import' },
    ];
    for (const { tab, name } of cases) {
      await app.click(await app.findByRole('tab', tab));
      await shootEverywhere(app, name);
    }
    await app.click(await app.findByRole('tab', 'Создать'));
    // The access card: full width up to 448px, radius 18px.
    for (const size of SIZES) {
      await resize(app, size);
      const card = await styleOf(app, '.auth-card', ['width', 'border-top-left-radius']);
      assert.deepEqual(card, { width: '448px', 'border-top-left-radius': '18px' });
    }
    await resize(app, SIZES[0]);
  });

  test('the backup and sign-in screens; a disabled button is dimmed', async () => {
    await createWallet(app, PASSWORD);
    await shootEverywhere(app, 'backup');
    assert.equal(await saveBackup(app), 'Вход в сеть');
    await shootEverywhere(app, 'sign-in');

    // The sign-in waits at the backend, so its button stays disabled while it is looked at.
    await run.backend.control('next', { path: '/v1/auth/challenge', hold: 'challenge' });
    await app.click(await app.findByRole('button', 'Войти'));
    const busy = await app.findByRole('button', 'Подключение…');
    assert.equal(await app.execute('return arguments[0].disabled', busy), true);
    const dimmed = await app.execute(
      "const s = getComputedStyle(arguments[0]); return [s.opacity, s.cursor, getComputedStyle(document.querySelector('#organization-code')).cursor]",
      busy,
    );
    assert.deepEqual(dimmed.slice(0, 2), ['0.45', 'not-allowed']);
    // The disabled button handed the focus to the screen's heading, not to the page.
    assert.equal(await app.execute("return document.activeElement.tagName + ' ' + document.activeElement.textContent"), 'H1 Вход в сеть');
    await shot(app, 'sign-in-busy-dark-1040x760');
    await run.backend.control('release', { hold: 'challenge' });
    const seen = await screenOrAlert(app, ['workspace']);
    assert.equal(seen.heading, 'workspace', JSON.stringify(seen));
  });

  test('the workspace: sidebar widths at 1040 and 760, the light active item, every section', async () => {
    const widths = [
      { size: SIZES[0], sidebar: '218px' },
      { size: SIZES[1], sidebar: '190px' },
    ];
    for (const { size, sidebar } of widths) {
      await resize(app, size);
      const columns = await styleOf(app, '.ll-workspace', ['grid-template-columns']);
      assert.equal(columns['grid-template-columns'].split(' ')[0], sidebar, `at ${size.width}`);
      assert.equal((await styleOf(app, '.ll-sidebar', ['width'])).width, sidebar);
      // The actions keep to the right end of the top bar, wrapped or not.
      const ends = await app.execute(
        "return [document.querySelector('.ll-topbar-actions').getBoundingClientRect().right, document.querySelector('.ll-topbar').getBoundingClientRect().right - parseFloat(getComputedStyle(document.querySelector('.ll-topbar')).paddingRight)]",
      );
      assert.equal(Math.round(ends[0]), Math.round(ends[1]), `at ${size.width}`);
    }
    // At the least width the top bar keeps one row and the update trigger one whole line, in
    // both themes.
    await resize(app, SIZES[1]);
    for (const wanted of ['dark', 'light']) {
      await useTheme(app, wanted);
      const fit = await app.execute(
        `const rows = new Set([...document.querySelector('.ll-topbar').children].map((e) => Math.round(e.getBoundingClientRect().top + e.getBoundingClientRect().height / 2)));
         const trigger = document.querySelector('.update-trigger');
         const text = document.createRange();
         text.selectNodeContents(trigger);
         const lines = new Set([...text.getClientRects()].map((r) => Math.round(r.top)));
         return { topbarRows: rows.size, triggerLines: lines.size, triggerCut: trigger.scrollWidth > trigger.clientWidth };`,
      );
      assert.deepEqual(fit, { topbarRows: 1, triggerLines: 1, triggerCut: false }, wanted);
    }
    await useTheme(app, 'dark');
    await resize(app, SIZES[0]);

    await useTheme(app, 'light');
    await expectStyle(app, '.ll-nav-item.active', {
      'background-color': 'rgb(255, 255, 255)',
      color: 'rgb(49, 35, 158)',
      'border-top-color': 'rgb(205, 199, 250)',
    });
    const { 'box-shadow': shadow } = await styleOf(app, '.ll-nav-item.active', ['box-shadow']);
    // The engine keeps lengths in fractions of a pixel.
    assert.equal(
      shadow.replace(/[0-9.]+px/g, (length) => `${Math.round(parseFloat(length))}px`),
      'rgba(17, 22, 34, 0.06) 0px 1px 3px 0px',
    );
    await useTheme(app, 'dark');
    await expectStyle(app, '.ll-nav-item.active', { 'background-color': 'rgba(122, 107, 245, 0.15)', color: 'rgb(245, 247, 250)' });

    for (const [section, name] of [['Операции', 'workspace-history'], ['Биржа', 'workspace-market'], ['Портфель', 'workspace-portfolio']]) {
      await app.click(await app.findByRole('button', section));
      await app.waitFor(`document.querySelector('.ll-nav-item.active')?.textContent.includes(${JSON.stringify(section)})`);
      await shootEverywhere(app, name);
    }
  });

  test('the copy tip waits in the accessibility tree, empty, for its text; the search row shows focus', async () => {
    // A live region is announced when its text changes, not when it comes with its text.
    const tip = await app.findByCss('.ll-account-chip [role=status]');
    const heard = async () => ({
      role: await app.computedRole(tip),
      text: await app.execute('return arguments[0].textContent', tip),
      exposed: await exposed(app, tip),
    });
    assert.deepEqual(await heard(), { role: 'status', text: '', exposed: true });
    await app.click(await app.findByRole('button', 'Скопировать адрес кошелька'));
    await app.waitFor("document.querySelector('.ll-account-chip [role=status]').textContent === 'Скопировано'");
    assert.deepEqual(await heard(), { role: 'status', text: 'Скопировано', exposed: true });

    await app.click(await app.findByRole('button', 'Операции'));
    const search = await app.findByRole('textbox', 'Поиск по операциям');
    const ring = async () => (await styleOf(app, '.ll-history-search', ['box-shadow']))['box-shadow'];
    const unfocused = await ring();
    await app.click(search);
    const field = await app.activeElement();
    assert.deepEqual(
      [await app.computedRole(field), await app.computedLabel(field)],
      ['searchbox', 'Поиск по операциям'],
    );
    await until(async () => (await ring()) !== unfocused, { timeoutMs: 3000, what: 'the focus ring' });
    await app.click(await app.findByRole('button', 'Портфель'));
  });

  /// The page root's filter, and whether the dialog's card lies inside the root.
  const behindDialog = () => app.execute(
    `const root = document.getElementById('root');
     return { filter: getComputedStyle(root).filter, cardInRoot: root.contains(document.querySelector('.modal-card')) };`,
  );

  /// Opens a dialog with `open`, checks its card at both sizes and the blur behind it, shoots
  /// it, closes it.
  async function dialogEverywhere(name, open) {
    await open();
    await app.waitFor("document.querySelector('.modal-card') !== null");
    // The page behind is blurred; the dialog, placed beside the root, stays sharp.
    assert.deepEqual(await behindDialog(), { filter: 'blur(4px)', cardInRoot: false }, name);
    for (const size of SIZES) {
      await resize(app, size);
      const fits = await app.execute(
        `const r = document.querySelector('.modal-card').getBoundingClientRect();
         return [r.left >= 0, r.top >= 0, r.right <= innerWidth, r.bottom <= innerHeight, Math.round(r.width)];`,
      );
      assert.deepEqual(fits.slice(0, 4), [true, true, true, true], `${name} at ${size.width} x ${size.height}`);
      assert.ok(fits[4] <= 460, `${name} card width ${fits[4]}`);
    }
    await shootEverywhere(app, name, { direct: true });
    await app.click(await app.findByRole('button', 'Закрыть окно'));
    await app.waitFor("document.querySelector('.modal-card') === null");
    assert.deepEqual(await behindDialog(), { filter: 'none', cardInRoot: false }, `${name} closed`);
  }

  test('the receive dialog: the QR frame stays white in the dark theme', async () => {
    await dialogEverywhere('receive', async () => {
      await app.click(await app.findByRole('button', 'Получить'));
      const frame = await styleOf(app, '.qr-frame', ['background-color']);
      assert.equal(await app.execute('return document.documentElement.dataset.theme'), 'dark');
      assert.equal(frame['background-color'], 'rgb(255, 255, 255)');
    });
  });

  test('the send dialog fits the window', async () => {
    await dialogEverywhere('send', async () => {
      await app.click(await app.findByRole('button', 'Отправить'));
    });
  });

  test('a long transaction hash wraps inside the operation dialog', async () => {
    await app.click(await app.findByRole('button', 'Операции'));
    await app.waitFor("document.querySelector('.zarvo-row') !== null", { timeoutMs: 15000 });
    await dialogEverywhere('operation', async () => {
      await app.click(await app.findByCss('.zarvo-row'));
      await app.waitFor("[...document.querySelectorAll('.modal-card dt')].some((d) => d.textContent === 'Хеш транзакции')", { timeoutMs: 15000 });
      // Long tokens break anywhere, words that fit never.
      const breaks = await app.execute(
        "return [...new Set([...document.querySelectorAll('.modal-card dd')].map((d) => getComputedStyle(d).wordBreak + ' ' + getComputedStyle(d).overflowWrap))]",
      );
      assert.deepEqual(breaks, ['normal anywhere']);
      for (const size of SIZES) {
        await resize(app, size);
        const wrap = await app.execute(
          `const dt = [...document.querySelectorAll('.modal-card dt')].find((d) => d.textContent === 'Хеш транзакции');
           const dd = dt.nextElementSibling;
           const value = dd.querySelector('code, span, a') ?? dd;
           const card = document.querySelector('.modal-card');
           const v = value.getBoundingClientRect();
           const c = card.getBoundingClientRect();
           const line = parseFloat(getComputedStyle(value).lineHeight) || 18;
           return { inside: v.left >= c.left && v.right <= c.right, wrapped: v.height > line * 1.5, scrolls: card.scrollWidth > card.clientWidth };`,
        );
        assert.deepEqual(wrap, { inside: true, wrapped: true, scrolls: false }, `at ${size.width}`);
      }
    });
    await app.click(await app.findByRole('button', 'Портфель'));
  });

  test('the update dialog fits the window', async () => {
    // The automatic check, 10 s after the start, fails without a feed; the dialog then shows
    // its error and stays as it is while it is shot.
    await until(async () => (await app.evaluate("window.__ZARVO__.invoke('updater_state', {})")).status === 'error',
      { timeoutMs: 30000, what: 'the failed check' });
    await dialogEverywhere('update', async () => {
      await app.click(await app.findByCss('.update-trigger'));
    });
  });

  test('the busy spinner turns', async () => {
    await spinnerWhileRefreshing(app, run.backend, (animation) => {
      assert.equal(animation['animation-name'], 'spin');
      assert.equal(animation['animation-duration'], '0.9s');
      assert.equal(animation['animation-iteration-count'], 'infinite');
    });
  });

  test('the release notes box and the drop-down list scroll past their heights', async () => {
    // Neither shows on the private-token workspace without an update feed: the sheet's own
    // classes are placed in the page here and measured in the web view.
    const measured = await app.execute(
      `const make = (tag, cls, items) => {
         const el = document.createElement(tag);
         el.className = cls;
         for (let i = 0; i < 40; ++i) { const c = document.createElement(items); c.textContent = 'строка ' + i; el.append(c); }
         document.body.append(el);
         const s = getComputedStyle(el);
         const out = { maxHeight: s.maxHeight, overflowY: s.overflowY, height: Math.round(el.getBoundingClientRect().height), scrolls: el.scrollHeight > el.clientHeight };
         el.remove();
         return out;
       };
       return [make('div', 'update-notes', 'p'), make('ul', 'll-select-menu', 'li')];`,
    );
    assert.deepEqual(measured[0], { maxHeight: '220px', overflowY: 'auto', height: 220, scrolls: true });
    assert.deepEqual(measured[1], { maxHeight: '210px', overflowY: 'auto', height: 210, scrolls: true });
  });

  test('reduced motion stops the spinner and runs no transition, not even on a theme switch', async () => {
    // The same wallet in a desktop that turned animations off, which the web view reports as
    // a request for reduced motion.
    const still = fakeDesktop({ reducedMotion: true });
    still.env.ZARVO_APP_DATA = run.desktop.env.ZARVO_APP_DATA;
    app = await run.relaunch(still);
    assert.equal(await app.execute("return matchMedia('(prefers-reduced-motion: reduce)').matches"), true);
    await screen(app, 'Вход в кошелёк');
    await app.type(await byLabel(app, 'Пароль'), PASSWORD);
    await app.click(await app.findByRole('button', 'Разблокировать'));
    const seen = await screenOrAlert(app, ['workspace', 'Вход в сеть']);
    if (seen.heading === 'Вход в сеть') await signIn(app);
    else assert.equal(seen.heading, 'workspace', JSON.stringify(seen));
    await spinnerWhileRefreshing(app, run.backend, (animation) => {
      assert.equal(animation['animation-name'], 'spin');
      assert.equal(parseFloat(animation['animation-duration']), 0.00001);
    });
    // No element carries a transition, and a theme switch starts none: even a brief one on
    // every element fades inherited colours one tree level per frame.
    const transitions = () => app.execute(
      `return [...document.querySelectorAll('*')].flatMap((e) => [null, '::before', '::after'].map((p) => [e, p, getComputedStyle(e, p)]))
         .filter(([, , s]) => s.transitionProperty !== 'none' && s.transitionDuration.split(', ').some((d) => parseFloat(d) > 0))
         .map(([e, p]) => e.tagName.toLowerCase() + '.' + [...e.classList].join('.') + (p ?? ''));`,
    );
    assert.deepEqual(await transitions(), []);
    const started = await app.executeAsync(
      `const done = arguments[0];
       const seen = new Set();
       document.addEventListener('transitionrun', (e) => seen.add(e.target.tagName.toLowerCase() + ' ' + e.propertyName));
       document.querySelector('.theme-toggle-btn').click();
       let frames = 0;
       const look = () => {
         for (const a of document.getAnimations()) if (a instanceof CSSTransition) seen.add(a.transitionProperty);
         if (++frames < 20) requestAnimationFrame(look); else done([...seen]);
       };
       requestAnimationFrame(look);`,
    );
    assert.deepEqual(started, []);
    assert.deepEqual(await transitions(), []);
  });
});

/// Refreshes with the backend holding the balance read, so the busy icon spins while `check`
/// reads its animation.
async function spinnerWhileRefreshing(app, backend, check) {
  await backend.control('next', { path: '/v1/zarvo/balance', hold: 'balance' });
  await app.click(await app.findByRole('button', 'Обновить'));
  try {
    const spinning = await styleOnSight(app, '.icon-spin', ['animation-name', 'animation-duration', 'animation-iteration-count']);
    assert.ok(spinning, 'the busy icon shows');
    check(spinning);
  } finally {
    await backend.control('release', { hold: 'balance' });
  }
  await app.waitFor("document.querySelector('.icon-spin') === null", { timeoutMs: 15000 });
}
